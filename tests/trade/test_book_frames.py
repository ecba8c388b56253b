"""The book builds its frames with the ServiceSpec and Common the package
defines without a Python call, and with whatever a user put in their place
through Python."""
import pytest

from trade.wire_messages import VARIANTS
from velmora.core import framespec
from velmora.core.common import Common
from velmora.core.framespec import ServiceSpec


@pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)
def test_a_replaced_msg_or_transform_is_called(v, monkeypatch):
    seq, sent, plain = v.send(v.wire())
    assert sent == Common.bit_array_to_shift_left(50, plain) and plain[10:20].strip() == seq.encode()

    shifted = []
    monkeypatch.setattr(Common, "bit_array_to_shift_left",
                        staticmethod(lambda header_length, frame: shifted.append(frame) or b"shifted"))
    seq, sent, plain = v.send(v.wire())
    assert sent == b"shifted" and shifted == [plain]

    built = []
    monkeypatch.setattr(ServiceSpec, "msg",
                        staticmethod(lambda function, seq, body: built.append((function, seq, body)) or ("s", "p")))
    wire = v.wire()
    seq, sent, plain = v.send(wire)
    assert (sent, plain) == ("s", "p") and built[0][1] == seq.encode()
    assert built[0][0] == ("200" if v.name == "home" else "210") and wire._SeqData[seq].seq == seq


@pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)
def test_names_replaced_between_orders_are_read_by_the_next_order(v, monkeypatch):
    wire = v.wire()
    seq, sent, plain = v.send(wire)
    assert plain[20:23] == (b"200" if v.name == "home" else b"210")

    monkeypatch.setattr(ServiceSpec, "HOMEDESK_ORDER" if v.name == "home" else "FARDESK_ORDER", "999")
    seq, sent, plain = v.send(wire)
    assert plain[20:23] == b"999" and sent == Common.bit_array_to_shift_left(50, plain)

    class Unshifted:
        @staticmethod
        def bit_array_to_shift_left(header_length, frame):
            return b"unshifted " + frame

    monkeypatch.setattr(framespec, "Common", Unshifted)
    seq, sent, plain = v.send(wire)
    assert sent == b"unshifted " + plain and plain[20:23] == b"999"
