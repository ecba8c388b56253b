"""Days of one order that the books once got wrong, in both order books:
orders that never rest (I/F) killed in part or whole, answers and error
frames that come again with another text, a cancel answer ahead of an
earlier fill, a take-back whose request asked what a change made elsewhere
confirmed meanwhile. Each row is the record the order's day must end in."""
import pytest

from trade.book_day import Day
from trade.test_book_confirmed import fail_send, take_back
from trade.wire_messages import VARIANTS, Domestic, Foreign

variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)


def ioc(v, qty):
    return Day(v, qty=qty, ordercondition="I")


def state(day):
    o = day.order
    return o.orderstatus, (o.matchqty, o.nomatchqty, o.delqty)


def kill(day, befs, cum):
    """The exchange's answer that took away what an order that never rests left."""
    day.answer("4", seq="", befs=befs, leaves=0, cum=cum, ordercondition="I")


# (what happens, the status and quantities at the end)
NEVER_RESTS = [
    ("partly filled first, a price change taken back after the late acknowledgement",
     lambda v: (d := ioc(v, 6), d.fill(4, 0, 4), failed := fail_send(d, "m", price=101),
                d.ack(ordercondition="I"), take_back(d, failed), d.shows("刪單成功"), kill(d, 2, 4), d)[-1],
     ("刪單成功", (4, 0, 2))),
    ("acknowledged, then partly filled with nothing left",
     lambda v: (d := ioc(v, 5), d.ack(ordercondition="I"), d.fill(2, 0, 2), d)[-1],
     ("刪單成功", (2, 0, 3))),
    ("partly filled with nothing left, then acknowledged",
     lambda v: (d := ioc(v, 5), d.fill(2, 0, 2), d.ack(ordercondition="I"), d)[-1],
     ("刪單成功", (2, 0, 3))),
    ("acknowledged with nothing left and no fill",
     lambda v: (d := ioc(v, 5), d.ack(leaves=0, ordercondition="I"), d)[-1],
     ("刪單成功", (0, 0, 5))),
]


@pytest.mark.parametrize("v, day, expected", [
    pytest.param(v, day, expected, id=f"{what}-{v.name}") for what, day, expected in NEVER_RESTS for v in VARIANTS])
def test_an_order_that_never_rests_ends_cancelled_once_the_exchange_has_it(v, day, expected):
    assert state(day(v)) == expected


@variants
def test_a_cancel_after_the_kill_is_refused_without_unsettling_the_order(v):
    d = ioc(v, 5)
    d.ack(ordercondition="I")
    d.fill(2, 0, 2)
    d.request("4")
    d.refuse("4", cum=2)
    assert state(d) == ("刪單成功", (2, 0, 3))


def test_a_size_guessed_from_a_fill_without_seq_never_reads_filled():
    d = ioc(Foreign, 5)
    d.fill(2, 0, 2, seq="")
    assert d.order.orderstatus != "完全成交"
    d.ack(ordercondition="I")
    assert state(d) == ("刪單成功", (2, 0, 3))
    kill(d, 3, 2)
    assert state(d) == ("刪單成功", (2, 0, 3))


def test_a_domestic_answer_without_serial_again_with_another_note_counts_once():
    d = Day(Domestic)
    d.ack()
    d.request("5")
    for note in ("first", "second"):
        d.v.reply(d.wire, d.requests["5"], "5", "A1", befs=5, leaves=4, qty=1, price="100", note=note,
                  ordertime=f"10:0{len(note)}")
    assert state(d) == ("減量成功", (0, 4, 1))


@variants
@pytest.mark.parametrize("again", [
    pytest.param(lambda d: d.wire.parse_error("E002", "another text", d.first), id="error frame"),
    pytest.param(lambda d: d.answer("m", "8", seq=d.first, statuscode="E9", orderstatus="other"), id="refusal"),
])
def test_a_refusal_repeated_after_a_later_change_was_confirmed_changes_nothing(v, again):
    d = Day(v)
    d.ack()
    d.request("m", price=101)
    d.first = d.requests["m"]
    d.wire.parse_error("E001", "價格超過漲跌停", d.first)
    d.request("m", price=102)
    d.answer("m", leaves=5, price="102")
    again(d)
    assert (d.order.orderstatus, d.order.price) == ("改價成功", 102)


def test_a_domestic_cancel_answer_ahead_of_an_earlier_fill_leaves_nothing_working():
    d = Day(Domestic)
    d.ack()
    d.request("4")
    d.answer("4", befs=3, leaves=0)
    assert state(d) == ("刪單成功", (0, 0, 3))
    d.fill(2, 3, 2)
    assert state(d) == ("刪單成功", (2, 0, 3))


@variants
def test_a_take_back_keeps_a_change_to_the_same_terms_confirmed_meanwhile(v):
    d = Day(v)
    d.ack()
    failed = fail_send(d, "m", price=0, ordertype="M")
    d.answer("m", seq="", leaves=5, price="0", ordertype="M")
    take_back(d, failed)
    assert (d.order.ordertype, d.order.price) == ("M", 0)


def test_a_foreign_answer_replayed_under_another_header_reaches_nobody():
    d = Day(Foreign)
    d.ack()
    d.request("m", price=101)
    d.answer("m", leaves=5, price="101", serial="77")
    assert d.v.reply(d.wire, "other", "m", "A1", leaves=5, qty=5, price="101", serial="77") is None
    # Without the server's number the header still tells two answers apart.
    assert d.v.reply(d.wire, "", "4", "A1", befs=5, leaves=0, qty=5) is d.order
    assert d.v.reply(d.wire, "other", "4", "A1", befs=5, leaves=0, qty=5) is d.order
