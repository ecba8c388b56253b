"""The C++ Big5 decoders answer as the interpreter's codecs: the strict "big5" one, and
the order servers' reading, which falls back on "cp950" where Big5 has no character."""

import codecs
import random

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


# ---- the order servers' reading: the broker's code page where Big5 has no character ----

def code_page_reference(data):
    """The interpreter's "big5" codec, which falls back on its "cp950" codec for a pair
    Big5 lacks and puts U+FFFD for a byte neither reads; with the count and first offset."""
    unread = []

    def fall_back(error):
        try:
            return error.object[error.start:error.start + 2].decode("cp950"), error.start + 2
        except UnicodeDecodeError:
            unread.append(error.start)
            return "\ufffd", error.start + 1

    codecs.register_error("test-big5-code-page", fall_back)
    return data.decode("big5", "test-big5-code-page"), len(unread), unread[0] if unread else 0


def test_the_code_page_reading_agrees_with_the_codecs_on_every_two_byte_sequence():
    pairs = (bytes([lead, trail]) for lead in range(0x80, 0x100) for trail in range(0x100))
    assert [pair for pair in pairs if _big5test.decode_code_page(pair) != code_page_reference(pair)] == []


def test_pairs_the_two_tables_read_otherwise_keep_the_big5_reading():
    otherwise = [pair for lead in range(0x80, 0x100) for trail in range(0x100)
                 if codec(pair := bytes([lead, trail])) not in (None, pair.decode("cp950", "replace"))]
    assert len(otherwise) == 11
    assert [_big5test.decode_code_page(pair) for pair in otherwise] == [(codec(p), 0, 0) for p in otherwise]
    assert _big5test.decode_code_page("碁€".encode("cp950")) == ("碁€", 0, 0)


def test_the_code_page_reading_agrees_with_the_codecs_on_mixed_bodies():
    rng = random.Random(20)
    alphabet = [*b"\x01|aZ ", 0x80, 0xA1, 0xA3, 0xA4, 0xA5, 0xC8, 0xE1, 0xF9, 0xD6, 0xFE, 0xFF, 0x40, 0x7E]
    bodies = [bytes(rng.choice(alphabet) for _ in range(rng.randrange(1, 24))) for _ in range(3000)]
    assert [b for b in bodies if _big5test.decode_code_page(b) != code_page_reference(b)] == []
