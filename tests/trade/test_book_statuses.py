"""Statuses that follow what the quantities say in both order books, and
what arrives before the order number is filed joining the order's record."""

import pytest

from trade.book_day import Day, both
from trade.wire_messages import VARIANTS

variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)

# ---- statuses that never go back ----------------------------------------------------
# (what happens, the status it ends in per variant, matchqty, nomatchqty, delqty)
SETTLED = [
    # Nothing works and lots were taken away: the answer that took them says how the order ended.
    ("reduced, then the rest filled",
     lambda d: (d.ack(), d.request("5"), d.answer("5", befs=5, leaves=3), d.fill(3, 0, 3)),
     both("減量成功"), (3, 0, 2)),
    ("reduced and the rest filled, the reduction answered last",
     # the fill shows two lots taken away: until the answer that took them comes, it does not settle
     lambda d: (d.ack(), d.request("5"), d.fill(3, 0, 3), d.answer("5", befs=5, leaves=3, cum=3)),
     both("減量成功"), (3, 0, 2)),
    ("a reduction that crossed the last fill, answered after it",
     lambda d: (d.ack(), d.request("5"), d.fill(5, 0, 5), d.answer("5", befs=0, leaves=0, cum=5)),
     both("完全成交"), (5, 0, 0)),
    # A reduction that takes every lot of an order none of which filled ends it as a cancel does.
    ("every lot reduced away", lambda d: (d.ack(), d.request("5"), d.answer("5", befs=5, leaves=0)),
     both("刪單成功"), (0, 0, 5)),
    ("a reduction answered after the cancel",
     lambda d: (d.ack(), d.request("4"), d.request("5"), d.answer("4", befs=5, leaves=0),
                d.answer("5", befs=5, leaves=3)),
     both("刪單成功"), (0, 0, 5)),
    ("a price change from elsewhere answered after the cancel",
     lambda d: (d.ack(), d.request("4"), d.answer("4", befs=5, leaves=0),
                d.answer("m", seq="", leaves=5, price="90")),
     both("刪單成功"), (0, 0, 5)),
    ("a cancel that crossed the last fill, refused after it",
     lambda d: (d.ack(), d.request("4"), d.fill(5, 0, 5), d.refuse("4", cum=5)),
     both("完全成交"), (5, 0, 0)),
    ("a cancel sent after the last fill, refused",
     lambda d: (d.ack(), d.fill(5, 0, 5), d.request("4"), d.refuse("4", cum=5)),
     both("完全成交"), (5, 0, 0)),
    ("a cancel sent after the last fill, failed in the middle tier",
     lambda d: (d.ack(), d.fill(5, 0, 5), d.request("4"), d.wire.parse_error("E001", "x", d.requests["4"])),
     both("完全成交"), (5, 0, 0)),
    ("a fill that was on its way when the cancel was confirmed",
     lambda d: (d.ack(), d.request("4"), d.answer("4", befs=3, leaves=0, cum=2), d.fill(2, 3, 2)),
     both("刪單成功"), (2, 0, 3)),
    ("a cancel whose fill was on its way, confirmed after it",
     lambda d: (d.ack(), d.request("4"), d.fill(2, 3, 2), d.answer("4", befs=3, leaves=0, cum=2)),
     both("刪單成功"), (2, 0, 3)),
    ("a fill before the acknowledgement, then the user's reduction",
     lambda d: (d.fill(2, 3, 2), d.request("5"), d.answer("5", befs=3, leaves=2, cum=2)),
     both("減量成功"), (2, 2, 1)),
    ("a fill before the acknowledgement, then the user's reduction refused",
     lambda d: (d.fill(2, 3, 2), d.request("5"), d.refuse("5", cum=2)),
     both("不可刪單"), (2, 3, 0)),
    ("a fill before the acknowledgement, then a cancel nobody here asked for",
     lambda d: (d.fill(2, 3, 2), d.answer("4", seq="", befs=3, leaves=0, cum=2)),
     both("刪單成功"), (2, 0, 3)),
    ("fills before the acknowledgement, the user's cancel, the acknowledgement last",
     lambda d: (d.fill(4, 2, 4), d.request("4"), d.answer("4", befs=2, leaves=0, cum=4), d.ack(leaves=6)),
     both("刪單成功"), (4, 0, 2), 6),
    ("a fill before the acknowledgement, the user's price change, the acknowledgement last",
     lambda d: (d.fill(1, 1, 1), d.request("m", price=101), d.answer("m", leaves=1, cum=1, price="101"),
                d.ack(leaves=2)),
     both("改價成功"), (1, 1, 0), 2),
]


# Orders first met before their acknowledgement (in a fill without a sequence number, a change made
# elsewhere) whose user then goes on: (what happens, the status and quantities at the end). What the
# user already holds must stay the live record, and a request still outstanding stays pending across
# the join.
KEPT_LIVE = [
    ("the user's cancel confirmed after the acknowledgement",
     lambda d: (d.fill(2, 3, 2, seq=""), d.ack(), d.request("4"), d.shows("取消中"),
                d.answer("4", befs=3, leaves=0, cum=2)),
     both("刪單成功"), (2, 0, 3)),
    ("the user's cancel sent before the acknowledgement, confirmed after it",
     lambda d: (d.fill(2, 3, 2, seq=""), d.request("4"), d.ack(), d.shows("取消中"),
                d.answer("4", befs=3, leaves=0, cum=2)),
     both("刪單成功"), (2, 0, 3)),
    ("the user's reduction sent before the acknowledgement, answered after it",
     lambda d: (d.fill(2, 3, 2, seq=""), d.request("5"), d.ack(), d.shows("減量中"),
                d.answer("5", befs=3, leaves=1, cum=2)),
     both("減量成功"), (2, 1, 2)),
    ("a price change made elsewhere, the user's cancel, then the acknowledgement",
     lambda d: (d.answer("m", seq="", leaves=5, price="101"), d.request("4"), d.ack(), d.shows("取消中"),
                d.answer("4", befs=5, leaves=0)),
     both("刪單成功"), (0, 0, 5)),
]


# The first fill arrives without a sequence number after lots were taken away, so the record it makes
# guesses the order's size too small. (what happens, the status at the end, matchqty, nomatchqty, delqty)
GUESSED = [
    ("the rest filled after a reduction made elsewhere, the reduction and the acknowledgement late",
     lambda d: (d.fill(1, 0, 1, seq=""), d.answer("5", seq="", befs=6, leaves=1), d.ack()),
     both("減量成功"), (1, 0, 5), 6),
    ("a fill after a reduction made elsewhere, the reduction late, then the user's cancel",
     lambda d: (d.fill(1, 2, 1, seq=""), d.answer("5", seq="", befs=6, leaves=3), d.request("4"),
                d.shows("取消中"), d.answer("4", befs=2, leaves=0, cum=1), d.ack()),
     both("刪單成功"), (1, 0, 5), 6),
    ("a fill after a reduction made elsewhere, cancelled elsewhere, the reduction late",
     lambda d: (d.fill(1, 3, 1, seq=""), d.answer("4", seq="", befs=3, leaves=0, cum=1),
                d.answer("5", seq="", befs=6, leaves=4), d.ack()),
     both("刪單成功"), (1, 0, 5), 6),
    ("the rest filled after a reduction made elsewhere, the acknowledgement and then the reduction late",
     lambda d: (d.fill(1, 0, 1, seq=""), d.ack(), d.holds((1, 0, 5)), d.answer("5", seq="", befs=6, leaves=1)),
     both("減量成功"), (1, 0, 5), 6),
    # The fill came after the reduction in the server's day, whatever arrived last.
    ("a fill after a reduction made elsewhere, the acknowledgement and then the reduction late",
     lambda d: (d.fill(1, 4, 1, seq=""), d.ack(), d.answer("5", seq="", befs=7, leaves=5)),
     both("部份成交"), (1, 4, 2), 7),
]


CASES = SETTLED + KEPT_LIVE + GUESSED


@variants
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_a_status_follows_what_the_quantities_say(v, case):
    what, events, status, quantities, *qty = case
    day = Day(v, *qty)
    events(day)
    assert day.state() == (status[v.name], quantities)


# What reaches an order's record, each under a padded header seq as frames carry it.
OWN_SEQ_STEPS = [
    ("its acknowledgement", lambda d: d.ack(seq=d.seq + "      ")),
    ("a fill", lambda d: d.fill(1, 4, 1, seq=d.seq + "      ")),
    ("a price change answered", lambda d: (d.request("m", price=99),
                                           d.answer("m", seq=d.requests["m"] + "      ", leaves=4, cum=1))),
    ("a cancel refused", lambda d: (d.request("4"), d.refuse("4", cum=1))),
    ("a cancel answered", lambda d: (d.request("4"),
                                     d.answer("4", seq=d.requests["4"] + "      ", befs=4, leaves=0, cum=1))),
]


@variants
def test_the_orders_record_keeps_the_seq_order_send_returned(v):
    day = Day(v)
    for what, step in OWN_SEQ_STEPS:
        step(day)
        assert day.order.seq == day.seq, what


@variants
def test_an_order_that_settled_keeps_its_terms_and_shows_no_pending_request(v):
    day = Day(v)
    day.ack(), day.fill(5, 0, 5)
    for exectype in "45m":
        day.request(exectype, price=90)
        assert (day.order.orderstatus, day.order.price) == ("完全成交", 100)
    day.answer("m", leaves=0, cum=5, price="90")
    assert (day.order.orderstatus, day.order.price) == ("完全成交", 100)


# ---- what arrives before the order number is filed --------------------------------------

# (what arrives before the acknowledgement, the status then, matchqty, nomatchqty, delqty)
EARLY = [
    ("a fill without a sequence number", lambda d: d.v.fill(d.wire, "", "A1", "X1", 2, 3, 2),
     "部份成交", (2, 3, 0)),
    ("two fills without a sequence number",
     lambda d: (d.v.fill(d.wire, "", "A1", "X1", 2, 3, 2), d.v.fill(d.wire, "", "A1", "X2", 1, 2, 3)),
     "部份成交", (3, 2, 0)),
    ("a cancel made elsewhere", lambda d: d.answer("4", seq="ZZ0009", befs=5, leaves=0), "刪單成功", (0, 0, 5)),
    ("a fill without a sequence number, then the rest reduced elsewhere",
     lambda d: (d.v.fill(d.wire, "", "A1", "X1", 2, 3, 2), d.answer("5", seq="", befs=3, leaves=0, cum=2)),
     "減量成功", (2, 0, 3)),
    ("a cancel made elsewhere after a fill",
     lambda d: (d.v.fill(d.wire, "", "A1", "X1", 2, 3, 2), d.answer("4", seq="", befs=3, leaves=0, cum=2)),
     "刪單成功", (2, 0, 3)),
]


@variants
@pytest.mark.parametrize("case", EARLY, ids=[c[0] for c in EARLY])
def test_what_arrived_before_the_order_number_joins_the_orders_record(v, case):
    what, early, status, quantities = case
    day = Day(v)
    early(day)
    made = day.wire._ordernoData["A1"]
    assert made is not day.wire._SeqData[day.seq]  # the book could not tell whose order it was
    order = day.ack()
    # The record the user was handed stays the order's one record, with the order's own terms.
    assert order is made and order.seq == day.seq and (order.orderqty, order.price) == (5, 100)
    assert day.state() == (status, quantities)
    records = [r for name in ("_SeqData", "_NewSeqData", "_ordernoData", "_NetWorkidTable")
               for r in getattr(day.wire, name).values()]
    assert all(r is order for r in records)


@variants
def test_a_request_made_while_the_order_had_two_records_reaches_the_one(v):
    day = Day(v)
    v.fill(day.wire, "", "A1", "X1", 2, 3, 2)
    day.request("4")
    order = day.ack()
    assert day.wire._NewSeqData[day.requests["4"]] is order
    day.answer("4", befs=3, leaves=0, cum=2)
    assert day.state() == ("刪單成功", (2, 0, 3))
    assert v.fill(day.wire, "", "A1", "X1", 2, 3, 2) is None and day.state() == ("刪單成功", (2, 0, 3))


@variants
def test_a_request_whose_send_failed_while_its_order_became_one_record_is_taken_back_from_it(v):
    day = Day(v)
    v.fill(day.wire, "", "A1", "X1", 2, 3, 2)
    day.request("4")
    order = day.ack()  # merged while the desk was sending the cancel
    assert day.wire._revert_send(day.requests["4"]) is True
    assert day.requests["4"] not in day.wire._NewSeqData
    assert day.state() == ("部份成交", (2, 3, 0)) and order is day.order
