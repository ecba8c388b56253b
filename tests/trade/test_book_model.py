"""Both order books as a state machine. A generated trading day (orders
acknowledged or rejected, filled in parts, reduced, re-priced, cancelled,
cancels refused) is delivered the way a broker does on a bad day: out of
order, messages repeated, the whole day again after a reconnection. After
every message the book must still tell the truth about every order."""
import random
from dataclasses import dataclass, field

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from trade.wire_messages import VARIANTS

REJECT_CODE, REJECT_TEXT = "E123", "拒絕"
FILLED = "0004"


@dataclass
class Message:
    """One report the server sent: a reply or a fill of one order."""
    order: "Order"
    kind: str          # "reply" or "fill"
    exectype: str
    seq: str           # the request it answers
    values: dict
    delivered: bool = False

    @property
    def by_number(self):
        """It answers a later request, which names the order by number only."""
        return self.seq != self.order.seq

    def send(self, v, wire):
        o = self.order
        if self.kind == "fill":
            return v.fill(wire, self.seq, o.orderno, **self.values, exectype=self.exectype)
        return v.reply(wire, self.seq, self.exectype, o.orderno, qty=o.qty, **self.values)


@dataclass
class Order:
    index: int
    qty: int
    seq: str = ""
    orderno: str = ""
    messages: list = field(default_factory=list)
    filled: int = 0       # what the day's fills add up to
    taken_away: int = 0   # what its cancels and reductions took away
    rejected: bool = False
    # what the book has shown so far
    fills_delivered: int = 0
    highest_match: int = 0
    completed: bool = False


def plan_order(rng, index):
    """The server's side of one order's day, in the order the server sent it."""
    order = Order(index, rng.randint(1, 6))
    if rng.random() < 0.15:  # refused before it had a number
        order.rejected = True
        order.messages.append(Message(order, "reply", "8", "", dict(
            statuscode=REJECT_CODE, orderstatus=REJECT_TEXT, serial="1")))
        return order
    order.orderno = f"N{index:03d}"
    serials = iter(range(1, 100))
    order.messages.append(Message(order, "reply", "0", "", dict(leaves=order.qty, serial=str(next(serials)))))
    open_qty, filled = order.qty, 0
    for step in range(rng.randint(0, 6)):
        if open_qty == 0:
            break
        answer = f"R{index:03d}{step:02d}"  # the seq of a request of this order
        stamp = f"09{index:02d}{step:02d}"
        choice = rng.random()
        if choice < 0.5:
            qty = rng.randint(1, open_qty)
            open_qty, filled = open_qty - qty, filled + qty
            order.messages.append(Message(order, "fill", "2" if open_qty == 0 else "1", "", dict(
                execid=f"X{index:03d}{step:02d}", qty=qty, leaves=open_qty, cum=filled)))
        elif choice < 0.65 and open_qty > 1:
            cut = rng.randint(1, open_qty - 1)
            order.messages.append(Message(order, "reply", "5", answer, dict(
                befs=open_qty, leaves=open_qty - cut, cum=filled, serial=str(next(serials)), ordertime=stamp)))
            open_qty -= cut
            order.taken_away += cut
        elif choice < 0.75:
            order.messages.append(Message(order, "reply", "m", answer, dict(
                leaves=open_qty, cum=filled, price=str(100 + step), serial=str(next(serials)), ordertime=stamp)))
        elif choice < 0.85:
            order.messages.append(Message(order, "reply", "8", answer, dict(
                statuscode=REJECT_CODE, orderstatus=REJECT_TEXT, serial=str(next(serials)), ordertime=stamp)))
        else:
            order.messages.append(Message(order, "reply", "4", answer, dict(
                befs=open_qty, leaves=0, cum=filled, serial=str(next(serials)), ordertime=stamp)))
            order.taken_away += open_qty
            open_qty = 0
    order.filled = filled
    return order


def plan_day(rng):
    """Orders and the day's reports, the orders' reports interleaved."""
    orders = [plan_order(rng, i) for i in range(rng.randint(1, 5))]
    pending = [list(o.messages) for o in orders]
    day = []
    while any(pending):
        queue = rng.choice([q for q in pending if q])
        day.append(queue.pop(0))
    return orders, day


def deliveries(rng, day):
    """What reaches the client: the day slightly out of order, single
    messages again, and everything sent so far again after a reconnection."""
    sent = 0  # how far into the day the server has gone
    while not all(m.delivered for m in day):
        roll = rng.random()
        done = [m for m in day if m.delivered]
        if roll < 0.1 and done:
            yield rng.choice(done)
        elif roll < 0.15 and done:
            yield from day[:sent]
        else:
            waiting = [m for m in day if not m.delivered][:3]
            # The client learnt an order's number before it could send a
            # request naming it.
            ready = [m for m in waiting if not m.by_number or any(x.delivered for x in m.order.messages)]
            message = rng.choice(ready or waiting[:1])
            sent = max(sent, day.index(message) + 1)
            yield message
    yield from day  # the whole day once more, after the last reconnection


def check(wire, order):
    record = wire._SeqData[order.seq]
    q, matched, unmatched, deleted = record.orderqty, record.matchqty, record.nomatchqty, record.delqty
    assert min(matched, unmatched, deleted) >= 0
    assert matched + unmatched + deleted <= q == order.qty
    assert deleted <= order.taken_away
    assert order.fills_delivered <= matched <= order.filled
    assert matched >= order.highest_match
    order.highest_match = matched
    if order.completed:
        assert record.statuscode in (FILLED, REJECT_CODE), record
    order.completed = order.completed or (record.statuscode == FILLED and matched == q)
    return record


def run_day(v, rng):
    orders, day = plan_day(rng)
    wire = v.wire()
    for order in orders:
        order.seq = v.send(wire, qty=order.qty)[0]
        for m in order.messages:
            m.seq = m.seq or order.seq
    for message in deliveries(rng, day):
        order, first = message.order, not message.delivered
        result = message.send(v, wire)
        message.delivered = True
        if message.kind == "fill":
            assert (result is not None) == first  # a fill reaches on_match once
            if first:
                order.fills_delivered += message.values["qty"]
                result = result[0]
        elif first:
            assert result is not None  # every distinct reply reaches on_reply
        elif order.orderno:
            assert result is None  # a repeat the book recognises reaches nobody
        record = check(wire, order)
        if result is not None:
            assert result is record
    for order in orders:
        record = check(wire, order)
        assert (record.matchqty, record.delqty) == (order.filled, order.taken_away)
        if order.rejected:
            assert (record.statuscode, record.orderstatus, record.nomatchqty) == (REJECT_CODE, REJECT_TEXT, 0)
        else:
            assert record.nomatchqty == order.qty - order.filled - order.taken_away


variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)


@variants
@pytest.mark.parametrize("seed", [1, 2, 7, 42, 1234, 2024, 31337, 99991])
def test_a_bad_day_with_fixed_seeds(v, seed):
    run_day(v, random.Random(seed))


@variants
@settings(max_examples=60, deadline=None, database=None)
@given(rng=st.randoms(use_true_random=False))
def test_a_bad_day(v, rng):
    run_day(v, rng)
