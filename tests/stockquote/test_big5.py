"""The C++ Big5 decoder answers as the interpreter's strict "big5" codec."""

import _big5test
import pytest


def codec(data):
    try:
        return data.decode("big5")
    except UnicodeDecodeError:
        return None


def test_every_two_byte_sequence_agrees_with_the_codec():
    disagreements = [
        (lead, trail)
        for lead in range(0x80, 0x100)
        for trail in range(0x100)
        if _big5test.decode(bytes([lead, trail])) != codec(bytes([lead, trail]))
    ]
    assert disagreements == []


def test_all_valid_pairs_in_one_body_decode_as_the_codec_decodes_them():
    pairs = b"".join(
        bytes([lead, trail])
        for lead in range(0xA1, 0xFA)
        for trail in [*range(0x40, 0x7F), *range(0xA1, 0xFF)]
        if codec(bytes([lead, trail])) is not None
    )
    body = b"6\x012330|" + pairs + b"|end"
    assert _big5test.decode(body) == body.decode("big5")


@pytest.mark.parametrize("data", [
    b"", b"ascii only \x01 with | separators", "四|台積電".encode("big5"), b"\xa5\x7c" * 3,
    b"tail \xa5", b"\x80\x40", b"\xa5\x30", b"\xff", b"ok \xa3\xe1 bad",
])
def test_bodies_agree_with_the_codec(data):
    assert _big5test.decode(data) == codec(data)
