"""Replies and fills the server sends again, answers the repeat guard must
tell apart, orders the book does not know and look-ups by sequence number,
in both order books."""

import sys

import pytest

from trade.book_day import Day
from trade.wire_messages import VARIANTS, Domestic, Foreign

variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)

# ---- answers the repeat guard must tell apart --------------------------------------------

# An answer, and one that differs in a single thing the book tells replies apart by.
BASE_ANSWER = dict(exectype="m", seq="", serial="7", leaves=5, cum=0, price="100", ordertime="093000",
                   statuscode="0006")
TWINS = [("serial", "8"), ("exectype", "8")]
# A foreign reply the server numbered is known by that number, under whatever header seq it comes again.
DOMESTIC_TWINS = [("seq", "0009")]
FOREIGN_TWINS = [("ordertime", "093001"), ("price", "101"), ("leaves", 4), ("cum", 1), ("statuscode", "0001")]


@pytest.mark.parametrize("v, name, value", [(v, *t) for v in VARIANTS for t in TWINS] +
                         [(Domestic, *t) for t in DOMESTIC_TWINS] + [(Foreign, *t) for t in FOREIGN_TWINS],
                         ids=lambda x: getattr(x, "name", str(x)))
def test_answers_that_differ_in_what_tells_them_apart_each_reach_the_user(v, name, value):
    day = Day(v)
    day.ack()
    twins = [BASE_ANSWER, {**BASE_ANSWER, name: value}]

    def send(answer):
        values = dict(answer)
        return v.reply(day.wire, values.pop("seq"), values.pop("exectype"), "A1", **values)
    assert [send(a) for a in twins] == [day.order, day.order]
    assert [send(a) for a in twins] == [None, None]  # each again: a repeat


@variants
def test_answers_without_a_sequence_number_that_say_the_same_again(v):
    day = Day(v)
    day.ack()
    changes = [("101", "5"), ("100", "6"), ("101", "7")]  # made elsewhere, within one second
    for price, serial in changes:
        day.answer("m", seq="", leaves=5, price=price, ordertime="0930", serial=serial)
    assert day.order.price == 101
    for price, serial in changes:  # the day again after a reconnection
        assert v.reply(day.wire, "", "m", "A1", leaves=5, price=price, ordertime="0930", serial=serial) is None
    assert day.order.price == 101
    for serial in ("8", "9"):  # a cancel refused twice
        day.request("4")
        assert day.order.orderstatus == "取消中"
        day.answer("4", "8", seq="", statuscode="E8", orderstatus="不可刪單", ordertime="0931", serial=serial)
        assert (day.order.orderstatus, day.order.statuscode) == ("不可刪單", "E8")


# ---- orders the book does not know ----------------------------------------------

@variants
def test_reply_for_an_unknown_order_is_filed_under_every_key(v):
    wire = v.wire()
    extra = {"orinetworkid": "N9"} if v is Domestic else {"networkid": "N9"}
    order = v.reply(wire, "ZZ0005    ", "0", "B0001", leaves=4, qty=4, **extra)
    assert wire._SeqData["ZZ0005"] is order and wire._ordernoData["B0001"] is order
    assert wire._NetWorkidTable["N9"] is order
    assert order.seq == "ZZ0005    " and (order.orderstatus, order.nomatchqty) == ("委託成功", 4)


@variants
def test_unknown_reply_never_files_under_an_empty_order_number_nor_replaces_a_request(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    mine = wire._SeqData[seq]
    other = v.reply(wire, seq + "      ", "8", "", statuscode="E1", orderstatus="拒絕") if v is Foreign else \
        v.reply(wire, seq + "      ", "8", "", statuscode="E1", orderstatus="拒絕", oriseq="")
    assert "" not in wire._ordernoData
    if other is not mine:
        assert wire._SeqData[seq] is mine


@variants
def test_fill_for_an_unknown_order(v):
    wire = v.wire()
    order, match = v.fill(wire, "QQ0001 ", "C0001", "X9", 2, 3, 2, networkid="N7")
    assert wire._SeqData["QQ0001"] is order and wire._ordernoData["C0001"] is order
    assert wire._NetWorkidTable["N7"] is order and wire._matchData["X9"] is match
    assert (order.price, order.nomatchqty, order.matchqty) == (100.5, 3, 2)


# ---- look-ups by sequence number ---------------------------------------------------

@variants
def test_padded_header_sequence_finds_the_request_and_files_its_order_number(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order, _ = v.fill(wire, seq + "      ", "A0001", "X1", 1, 4, 1, networkid="N1")
    assert order is wire._SeqData[seq]
    assert wire._ordernoData["A0001"] is order
    # Only the foreign book files an order under its fill's network id.
    assert wire._NetWorkidTable == ({"N1": order} if v is Foreign else {})
    assert len(wire._SeqData) == 1


# ---- repeats -----------------------------------------------------------------------

@variants
def test_a_fill_is_merged_once(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    v.reply(wire, seq, "0", "A0001", leaves=5)
    order, _ = v.fill(wire, seq, "A0001", "X1", 2, 3, 2)
    before = (order.matchqty, order.nomatchqty, order.rawstatus, dict(wire._matchData))
    assert v.fill(wire, seq, "A0001", "X1", 2, 3, 2) is None
    assert (order.matchqty, order.nomatchqty, order.rawstatus, dict(wire._matchData)) == before


@variants
def test_an_empty_fill_id_is_never_a_repeat(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    assert v.fill(wire, seq, "A0001", "", 1, 4, 1) is not None
    assert v.fill(wire, seq, "A0001", "", 1, 3, 2) is not None
    assert "" not in wire._matchData


def refusing_record(monkeypatch, v, name):
    """The book's record class `name` replaced by one that cannot be made: the merge fails."""
    module = sys.modules[type(v.wire()).__module__]

    class Refused:
        def __init__(self, *args, **kwargs):
            raise TypeError("no record")
    monkeypatch.setattr(module, name, Refused)


@variants
def test_a_fill_whose_merge_failed_can_come_again(v, monkeypatch):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    with monkeypatch.context() as m:
        refusing_record(m, v, "DMatchReply" if v is Domestic else "FMatchReply")
        with pytest.raises(TypeError):
            v.fill(wire, seq, "A0001", "X1", 2, 3, 2, exectype="2")
    assert "X1" not in wire._matchData
    order, _ = v.fill(wire, seq, "A0001", "X1", 2, 3, 2, exectype="2")
    assert order.matchqty == 2 and v.fill(wire, seq, "A0001", "X1", 2, 3, 2, exectype="2") is None


@variants
def test_a_reply_whose_merge_failed_can_come_again(v, monkeypatch):
    wire = v.wire()
    with monkeypatch.context() as m:
        refusing_record(m, v, "DOrderReply" if v is Domestic else "FOrderReply")
        with pytest.raises(TypeError):
            v.reply(wire, "", "5", "B0001", befs=5, leaves=3, serial="1")
    order = v.reply(wire, "", "5", "B0001", befs=5, leaves=3, serial="1")
    assert order is wire._ordernoData["B0001"]
    assert v.reply(wire, "", "5", "B0001", befs=5, leaves=3, serial="1") is None
