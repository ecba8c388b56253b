"""What the broker confirmed stays, in both order books: a join or a late
answer keeps a confirmed price change, a failed change taken back leaves no
price behind, an answer never replaces a known size, a repeated reply or
error frame counts once, an order killed after a part filled ends one way
whatever the arrival order, and no fill of a negative quantity is applied.
Each row is one order's day; the price is the one the order works at."""
import itertools

import pytest

from trade.book_day import Day, both
from trade.wire_messages import VARIANTS

variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)


def state(day):
    o = day.order
    return o.orderstatus, (o.matchqty, o.nomatchqty, o.delqty), o.orderqty, o.price


def fail_send(day, exectype, **terms):
    """A request whose frame never left: order_send marked the book, the desk takes it back later."""
    return day.v.send(day.wire, exectype=exectype, orderno="A1", **terms)[0]


def take_back(day, seq):
    assert day.wire._revert_send(seq) is True


def error_frame(day, seq):
    return day.wire.parse_error("E001", "價格超過漲跌停", seq)


# (what happens, the status at the end per variant, matchqty, nomatchqty, delqty, orderqty, price)
CONFIRMED = [
    # A late acknowledgement never undoes a confirmed price change, its terms nor its status.
    ("re-priced from a fill's record, confirmed, then the late acknowledgement",
     lambda d: (d.fill(2, 3, 2, seq=""), d.request("m", price=101),
                d.answer("m", leaves=3, cum=2, price="101"), d.ack()),
     both("改價成功"), (2, 3, 0), 5, 101),
    ("re-priced after a fill, confirmed, then the late acknowledgement",
     lambda d: (d.fill(2, 3, 2), d.request("m", price=101), d.answer("m", leaves=3, cum=2, price="101"), d.ack()),
     both("改價成功"), (2, 3, 0), 5, 101),
    ("a price change made elsewhere before the acknowledgement",
     lambda d: (d.answer("m", seq="", leaves=5, price="101"), d.ack()),
     both("改價成功"), (0, 5, 0), 5, 101),
    ("a reduction answered late, after a confirmed price change",
     lambda d: (d.ack(), d.request("5"), d.request("m", price=101), d.answer("m", leaves=5, price="101"),
                d.answer("5", befs=5, leaves=4)),
     both("減量成功"), (0, 4, 1), 5, 101),
    # A failed change taken back after a later request went out leaves its price nowhere.
    ("a failed change taken back after a cancel went out, then the cancel confirmed",
     lambda d: (d.ack(), d.take_back_after(fail_send(d, "m", price=77), "4"), d.at_price(100),
                d.answer("4", befs=5, leaves=0)),
     both("刪單成功"), (0, 0, 5), 5, 100),
    ("a failed change taken back after a reduction went out, then the reduction confirmed",
     lambda d: (d.ack(), d.take_back_after(fail_send(d, "m", price=77), "5"), d.at_price(100),
                d.answer("5", befs=5, leaves=4)),
     both("減量成功"), (0, 4, 1), 5, 100),
    # An answer names its request's own quantity, or none: a known size stays.
    ("a reduction answered with the request's own quantity, then a fill",
     lambda d: (d.ack(), d.request("5", qty=1), d.answer("5", befs=5, leaves=4, qty=1), d.fill(1, 3, 1)),
     both("部份成交"), (1, 3, 1), 5, 100),
    ("a reduction answered with no quantity, a fill, then a cancel answered with none",
     lambda d: (d.ack(), d.request("5", qty=1), d.answer("5", befs=5, leaves=4, qty=0), d.fill(1, 3, 1),
                d.request("4"), d.answer("4", befs=3, leaves=0, cum=1, qty=0)),
     both("刪單成功"), (1, 0, 4), 5, 100),
    ("a price change answered with no quantity, then a fill",
     lambda d: (d.ack(), d.request("m", price=101), d.answer("m", leaves=5, price="101", qty=0), d.fill(2, 3, 2)),
     both("部份成交"), (2, 3, 0), 5, 101),
    # A reply repeated with every field the same counts once, with or without a serial.
    ("a reduction answer without a serial, sent twice",
     lambda d: (d.ack(), d.request("5"), d.answer("5", befs=5, leaves=3, serial=""),
                d.repeat("5", befs=5, leaves=3, serial="")),
     both("減量成功"), (0, 3, 2), 5, 100),
    # A refusal repeated after a later confirmation changes nothing.
    ("a change refused by an error frame, another confirmed, the error frame again",
     lambda d: (d.ack(), d.request("m", price=77), error_frame(d, d.requests["m"]), d.request("m", price=88),
                d.answer("m", leaves=5, price="88"), error_frame(d, d.first["m"])),
     both("改價成功"), (0, 5, 0), 5, 88),
    # A fill of a negative quantity is refused.
    ("a fill of a negative quantity",
     lambda d: (d.ack(), d.refused_fill(-5, 10, -5)),
     both("委託成功"), (0, 5, 0), 5, 100),
]


class ConfirmedDay(Day):
    """A Day that remembers each kind's first request, and can send one
    after a failed request and take that back."""

    def __init__(self, v, qty=5):
        super().__init__(v, qty)
        self.first = {}

    def request(self, exectype, **terms):
        super().request(exectype, **terms)
        self.first.setdefault(exectype, self.requests[exectype])

    def take_back_after(self, failed, exectype):
        self.request(exectype)
        take_back(self, failed)

    def at_price(self, price):
        assert self.order.price == price, self.order

    def repeat(self, exectype, **values):
        """The answer to the user's request `exectype` again: the book hands it to nobody."""
        assert self.v.reply(self.wire, self.requests[exectype], exectype, "A1", qty=self.qty, price="100",
                            **values) is None

    def refused_fill(self, qty, leaves, cum):
        with pytest.raises(ValueError, match="-5"):
            self.v.fill(self.wire, self.seq, "A1", next(self.execids), qty, leaves, cum)


@variants
@pytest.mark.parametrize("case", CONFIRMED, ids=[c[0] for c in CONFIRMED])
def test_the_order_shows_what_the_broker_confirmed(v, case):
    what, events, status, quantities, size, price = case
    day = ConfirmedDay(v)
    events(day)
    assert state(day) == (status[v.name], quantities, size, price)


def ioc_day(v, fill_leaves, kill_befs, arrival):
    """An IOC order of 5: 2 filled, then the exchange killed the other 3. The fill reports what was
    left when it was sent, the kill what it took (a blank befsqty reads 0)."""
    day = Day(v)
    messages = {
        "ack": lambda: day.ack(),
        "fill": lambda: day.fill(2, fill_leaves, 2),
        "kill": lambda: day.answer("4", seq="", befs=kill_befs, leaves=0, cum=2, ordercondition="I"),
    }
    for name in arrival:
        messages[name]()
    return day


@variants
@pytest.mark.parametrize("fill_leaves, kill_befs", [(0, 3), (0, 0), (3, 3)],
                         ids=["killed before the fill was sent", "kill without befsqty", "killed after the fill"])
@pytest.mark.parametrize("arrival", list(itertools.permutations(["ack", "fill", "kill"])), ids="-".join)
def test_an_order_killed_after_a_part_filled_ends_one_way_whatever_the_arrival_order(v, fill_leaves, kill_befs,
                                                                                     arrival):
    day = ioc_day(v, fill_leaves, kill_befs, arrival)
    assert day.state() == ("刪單成功", (2, 0, 3))
