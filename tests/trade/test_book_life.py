"""The life of an order in both order books: acknowledged, filled,
cancelled, reduced and re-priced through order_send."""

import pytest

from trade.wire_messages import VARIANTS

variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)

# ---- the life of an order -------------------------------------------------------

# (step, expected orderstatus, statuscode, nomatchqty, matchqty, delqty, rawstatus per variant)
LIFE = [
    ("ack", "委託成功", "0000", 5, 0, 0, {"home": "12", "far": "12"}),
    ("fill 2", "部份成交", "0003", 3, 2, 0, {"home": "124", "far": "122"}),
    ("fill 3", "完全成交", "0004", 0, 5, 0, {"home": "1244", "far": "1222"}),
]


def run_step(v, wire, seq, step):
    if step == "ack":
        return v.reply(wire, seq + "      ", "0", "A0001", leaves=5, qty=5)
    if step == "fill 2":
        return v.fill(wire, seq + "      ", "A0001", "X1", 2, 3, 2, exectype="1")
    return v.fill(wire, seq + "      ", "A0001", "X2", 3, 0, 5, exectype="2")[0]


@variants
def test_new_ack_partial_full(v):
    wire = v.wire()
    seq, frame, plain = v.send(wire)
    order = wire._SeqData[seq]
    assert (order.orderstatus, order.statuscode, order.rawstatus, order.seq) == ("委託中", "STAR", "1", seq)
    for step, status, code, unmatched, matched, deleted, raw in LIFE:
        result = run_step(v, wire, seq, step)
        if isinstance(result, tuple):
            result = result[0]
        assert result is order
        assert (order.orderstatus, order.statuscode) == (status, code), step
        assert (order.nomatchqty, order.matchqty, order.delqty) == (unmatched, matched, deleted), step
        assert order.rawstatus == raw[v.name], step
    assert wire._ordernoData["A0001"] is order and set(wire._matchData) == {"X1", "X2"}


@variants
def test_fill_record_carries_the_fill(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order, match = v.fill(wire, seq, "A0001", "X1", 2, 3, 2, networkid="N1")
    assert (match.matchseq, match.matchqty, match.matchprice, match.orderno) == ("X1", 2, 100.5, "A0001")
    assert match.mdate and order.networkid == "N1"


@variants
def test_fill_before_acknowledgement(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order, _ = v.fill(wire, seq, "A0001", "X1", 2, 3, 2)
    # nothing was cancelled: what is not filled still works
    assert (order.orderstatus, order.nomatchqty, order.matchqty, order.delqty) == ("部份成交", 3, 2, 0)
    # the acknowledgement the server sent before the fill, arriving after it
    assert v.reply(wire, seq, "0", "A0001", leaves=5, serial="1") is order
    assert (order.orderstatus, order.statuscode, order.nomatchqty, order.matchqty, order.delqty) == (
        "部份成交", "0003", 3, 2, 0)


@variants
def test_the_days_reports_again_after_a_reconnection_change_nothing(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    day = [lambda: v.reply(wire, seq, "0", "A0001", leaves=5, serial="1"),
           lambda: v.fill(wire, seq, "A0001", "X1", 2, 3, 2),
           lambda: v.fill(wire, seq, "A0001", "X2", 3, 0, 5, exectype="2")]
    order = day[0]()
    for report in day[1:]:
        report()
    state = (order.orderstatus, order.statuscode, order.nomatchqty, order.matchqty, order.delqty, order.rawstatus)
    assert state[:5] == ("完全成交", "0004", 0, 5, 0)
    assert [report() for report in day] == [None, None, None]  # the desk tells nobody
    assert (order.orderstatus, order.statuscode, order.nomatchqty, order.matchqty, order.delqty,
            order.rawstatus) == state


# (request, reply kwargs, marks while in flight, final status, code, nomatch, del, raw per variant)
CHANGES = [
    ("4", dict(befs=5, leaves=0), ("取消中", "0002", "1"), ("刪單成功", "0002", 0, 5),
     {"home": "13E", "far": "12"}),
    ("5", dict(befs=5, leaves=3), ("減量中", "0001", "12"), ("減量成功", "0001", 3, 2),
     {"home": "123", "far": "122"}),
    ("m", dict(leaves=5, price="101"), ("改價中", "0006", "1"), ("改價成功", "0006", 5, 0),
     {"home": "13E", "far": "12"}),
]


@variants
@pytest.mark.parametrize("exectype, reply, marks, final, raw", CHANGES, ids=["cancel", "reduce", "change"])
def test_cancel_reduce_change(v, exectype, reply, marks, final, raw):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order = v.reply(wire, seq, "0", "A0001", leaves=5)
    change_seq, _, _ = v.send(wire, exectype=exectype, orderno="A0001", price=101, note="改")
    assert wire._NewSeqData[change_seq] is order and change_seq not in wire._SeqData
    assert (order.orderstatus, order.statuscode, order.rawstatus, order.note) == (*marks, "改")
    assert order.seq == seq  # the order keeps the number of the request that made it
    if exectype == "m":
        assert order.price == 101
    v.reply(wire, change_seq, exectype, "A0001", **reply)
    assert (order.orderstatus, order.statuscode, order.nomatchqty, order.delqty) == final
    assert order.rawstatus == raw[v.name]


@variants
def test_change_request_for_an_order_the_book_lacks(v):
    wire = v.wire()
    with pytest.raises(KeyError):
        v.send(wire, exectype="4", orderno="NOPE")
    assert wire._order_current_serial == 1 and wire._NewSeqData == {}
    seq, _, _ = v.send(wire, exectype="9")  # unknown type: a frame, no mark
    assert seq == "0002" and wire._SeqData == {} and wire._NewSeqData == {}


@variants
def test_upper_case_m_is_a_price_change(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order = v.reply(wire, seq, "0", "A0001", leaves=5)
    v.send(wire, exectype="M", orderno="A0001", price=99)
    assert (order.orderstatus, order.price) == ("改價中", 99)
