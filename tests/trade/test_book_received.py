"""Both order books from several threads, and the records received frames
become."""

import threading

import pytest

from trade.wire_messages import RESPONSE300, RESPONSE310, VARIANTS, Domestic, body
from velmora.core.framespec import ServiceSpec
from velmora.trade import farwire, homewire

variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)

# ---- threads --------------------------------------------------------------------------

@variants
def test_orders_and_replies_from_several_threads(v):
    wire = v.wire()
    sent, errors = [], []
    done = threading.Event()

    def order():
        try:
            for _ in range(200):
                sent.append(v.send(wire)[0])
        except Exception as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    def replies():
        n = 0
        while not done.is_set() or n < len(sent):
            if n < len(sent):
                seq = sent[n]
                v.reply(wire, seq, "0", f"O{seq}", leaves=5)
                n += 1
    threads = [threading.Thread(target=order) for _ in range(4)]
    merger = threading.Thread(target=replies)
    merger.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    done.set()
    merger.join(30)
    assert not errors and len(sent) == 800 and len(set(sent)) == 800
    assert len(wire._SeqData) == 800 and len(wire._ordernoData) == 800
    for seq, order in wire._SeqData.items():
        assert wire._ordernoData[f"O{seq}"] is order
        assert (order.orderstatus, order.rawstatus, order.seq) == ("委託成功", "12", seq)


# ---- received frames ------------------------------------------------------------------

def big5_frame(v, fields, encode):
    frame, plain = ServiceSpec.msg("300" if v is Domestic else "310", b"0001", "\x01".join(fields).encode("big5"))
    return frame if encode == "1" else plain[:33] + b"0" + plain[34:]


@variants
@pytest.mark.parametrize("encode", ["1", "0"])
def test_reply_records_from_big5_bodies(v, encode):
    names = RESPONSE300 if v is Domestic else RESPONSE310
    fields = body(names, exectype="0", orderno="A0001", orderstatus="委託成功", note="備註", orderqty=3)
    decoded = v.wire._body_fields(big5_frame(v, fields, encode))
    assert decoded == fields
    reply = (v.wire.Response300 if v is Domestic else v.wire.Response310)(decoded)
    assert (reply.orderstatus, reply.orderqty) == ("委託成功", 3)


@variants
def test_body_fields_keep_a_trailing_empty_field_and_refuse_bad_big5(v):
    assert v.wire._body_fields(big5_frame(v, ["a", "b", ""], "1")) == ["a", "b", ""]
    assert v.wire._body_fields(big5_frame(v, [""], "0")) == [""]
    bad = big5_frame(v, ["x"], "0")
    with pytest.raises(UnicodeDecodeError):
        v.wire._body_fields(bad[:50] + b"\xa4\x01" + bad[-1:])
    with pytest.raises(ValueError):
        v.wire._body_fields(b"0" * 20)


@variants
def test_a_hook_calling_back_into_a_busy_book_fails_instead_of_hanging(v):
    wire = v.wire()
    wire._beginseq, wire._order_current_serial = "AB123", 99999
    wire._on_seq_wrap = lambda text: wire.parse_error("E1", "x", "0001")
    with pytest.raises(RuntimeError, match="already in use"):
        v.send(wire)
    assert wire._SeqData == {}
    wire._on_seq_wrap = None
    assert v.send(wire)[0] == "AB1230002"


@variants
def test_record_classes_are_read_from_the_module_when_used(v, monkeypatch):
    module = homewire if v is Domestic else farwire
    name = "DOrderReply" if v is Domestic else "FOrderReply"
    original = getattr(module, name)

    class Traced(original):
        pass

    seq, _, _ = v.send(v.wire())  # the fast maker has seen the original class
    monkeypatch.setattr(module, name, Traced)
    wire = v.wire()
    seq, _, _ = v.send(wire)
    assert type(wire._SeqData[seq]) is Traced
    monkeypatch.setattr(module, name, original)
    seq, _, _ = v.send(wire)
    assert type(wire._SeqData[seq]) is original and wire._SeqData[seq].rawstatus == "1"


@variants
def test_a_thread_waiting_for_the_book_lets_others_run(v):
    wire = v.wire()
    wire._beginseq, wire._order_current_serial = "AB123", 99999
    inside, release = threading.Event(), threading.Event()

    def hold_the_book(text):  # runs inside order_send, the book lock held
        inside.set()
        release.wait(10)

    wire._on_seq_wrap = hold_the_book
    sender = threading.Thread(target=lambda: v.send(wire))
    sender.start()
    assert inside.wait(10)
    merged = []
    merger = threading.Thread(target=lambda: merged.append(v.reply(wire, "", "0", "Z1", leaves=1)))
    merger.start()
    merger.join(0.2)
    assert merger.is_alive() and not merged  # waits for the book, without holding the interpreter
    release.set()  # this thread still runs Python while the merger waits
    sender.join(10)
    merger.join(10)
    assert merged and wire._ordernoData["Z1"] is merged[0]
