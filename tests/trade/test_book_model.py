"""Both order books as a state machine. A generated trading day (orders
acknowledged or rejected, filled in parts, reduced, re-priced and cancelled by
their user through order_send, cancelled by the exchange, reduced, changed and
refused from elsewhere, requests refused, also after the last fill, sends that
fail and are taken back, several at once in any order) is delivered the way a
broker does on a bad day: out of order, answers before the order's number is
known, first fills without a sequence number after lots were taken away, the
user's requests sent a while before their answers, messages repeated, the whole
day again after a reconnection, an acknowledgement held back until the user has
re-priced the order from the record a fill made, requests refused by error frames
that come again after later answers. After every step the book must still tell the
truth about every order: its quantities, its status and the price it works at."""
import itertools
import random
from dataclasses import dataclass, field

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from trade.wire_messages import VARIANTS

REJECT_CODE, REJECT_TEXT = "E123", "拒絕"
FIRST_PRICE, FILL_PRICE, FAILED_PRICE = 100.0, 100.5, 98.0
ORDERING, ORDERED, PARTLY_FILLED = "委託中", "委託成功", "部份成交"
FILLED, CANCELLED, REDUCED = ("完全成交", "0004"), ("刪單成功", "0002"), ("減量成功", "0001")
PENDING = {"取消中", "減量中", "改價中"}


@dataclass(eq=False)
class Request:
    """A cancel, reduction or price change the user sends through order_send."""
    order: "Order"
    exectype: str
    seq: str = ""        # drawn when sent
    sent: bool = False
    answer: "Message" = None
    price: str = "99"    # a price change's new price


@dataclass(eq=False)
class Message:
    """One report the server sent: a reply or a fill of one order."""
    order: "Order"
    kind: str                # "reply", "fill" or "error" (an error frame refusing the user's request)
    exectype: str
    origin: str              # whose sequence number it carries: "order", "request", "blank" or "elsewhere"
    values: dict
    request: Request = None  # the user's request it answers
    after: tuple = ()        # the user's requests the server had taken before it sent this
    delivered: bool = False

    @property
    def ready(self):
        """The server can have sent it: the requests it follows reached the server."""
        return all(r.sent for r in self.after)

    def seq(self):
        o = self.order
        return {"order": o.seq, "request": self.request.seq if self.request else "", "blank": "",
                "elsewhere": f"ZZ{o.index:03d}"}[self.origin]

    def send(self, v, wire):
        o, seq = self.order, self.seq()
        if self.kind == "error":
            return wire.parse_error("E001", "拒絕", seq)
        if self.kind == "fill":
            return v.fill(wire, seq, o.orderno, **self.values, exectype=self.exectype)
        return v.reply(wire, seq, self.exectype, o.orderno, qty=o.qty, **self.values)


@dataclass(eq=False)
class Order:
    index: int
    qty: int
    seq: str = ""
    orderno: str = ""
    messages: list = field(default_factory=list)
    requests: list = field(default_factory=list)
    filled: int = 0        # what the day's fills add up to
    taken_away: int = 0    # what its cancels and reductions took away
    cancelled: bool = False
    rejected: bool = False
    # what the client has done and the book has shown so far
    failed_sends: int = 0
    failing: int = 0       # requests whose sends failed, not yet taken back
    fills_delivered: int = 0
    highest_match: int = 0
    price: float = FIRST_PRICE  # the price of its latest confirmed change, or its first price
    repriced: bool = False      # a change was confirmed
    price_serial: int = 0       # where that change stands in the server's day
    told_prices: set = field(default_factory=set)  # the prices answers told before that
    late_prices: set = field(default_factory=set)  # changes confirmed after the order settled

    def outstanding(self):
        return self.failing > 0 or any(r.sent and not r.answer.delivered for r in self.requests)


def plan_order(rng, index, numbered, extra):
    """`extra` draws what the day's later kinds of disorder need (none without it), so that
    `rng` alone makes the same days as it always has."""
    """The server's side of one order's day, in the order the server sent it."""
    order = Order(index, rng.randint(1, 6))
    order.failed_sends = rng.choice([0, 0, 1, 2, 3])
    serials = (str(n) for n in itertools.count(1))
    taken = []  # the user's requests the server has taken so far
    working_price = "100"  # the price the server holds the order at

    def add(kind, exectype, origin, request=None, **values):
        if kind == "reply":
            values["serial"] = next(serials)
            values["tradeseq"] = values["serial"] if numbered else ""
            values.setdefault("price", working_price)  # an answer carries the terms the order works at
        message = Message(order, kind, exectype, origin, values, request, tuple(taken))
        order.messages.append(message)
        return message

    def answer(exectype, reply_type, price="99", **values):
        request = Request(order, exectype, price=price)
        taken.append(request)
        order.requests.append(request)
        if reply_type == "8" and extra and extra.random() < 0.4:  # refused in the middle tier
            request.answer = add("error", "8", "request", request)
        else:
            confirmed = {"price": price} if reply_type == "m" else {}
            request.answer = add("reply", reply_type, "request", request, **confirmed, **values)

    if rng.random() < 0.15:  # refused before it had a number
        order.rejected = True
        add("reply", "8", "order", statuscode=REJECT_CODE, orderstatus=REJECT_TEXT)
        return order
    order.orderno = f"N{index:03d}"
    add("reply", "0", "order", leaves=order.qty)
    # The acknowledgement held back: the user may re-price from what a fill without a
    # sequence number made before it comes.
    late_ack = extra and extra.random() < 0.25
    open_qty, filled = order.qty, 0
    # Answers to what others did share one sequence number (none) and, from a
    # server that does not number its answers, are told apart by what they say.
    stamp = (f"09{index:02d}{step:02d}" for step in itertools.count()) if not numbered else itertools.repeat("0930")
    for step in range(rng.randint(0, 7)):
        if open_qty == 0:
            break
        choice = rng.random()
        price = rng.choice(["100", "101"])
        if choice < 0.4:
            qty = rng.randint(1, open_qty)
            open_qty, filled = open_qty - qty, filled + qty
            # The first fill without a number makes a record of its own that must guess the size.
            headers = ["order", "blank"] if filled == qty else ["order"] * 3 + ["blank"]
            add("fill", "2" if open_qty == 0 else "1", rng.choice(headers),
                execid=f"X{index:03d}{step:02d}", qty=qty, leaves=open_qty, cum=filled)
        elif choice < 0.5 and open_qty > 1:
            cut = rng.randint(1, open_qty - 1)
            values = dict(befs=open_qty, leaves=open_qty - cut, cum=filled, ordertime=next(stamp))
            if rng.random() < 0.6:
                answer("5", "5", **values)
            else:  # reduced from elsewhere
                add("reply", "5", rng.choice(["blank", "elsewhere"]), **values)
            open_qty -= cut
            order.taken_away += cut
        elif choice < 0.57:
            answer("m", "m", leaves=open_qty, cum=filled, price=price, ordertime=next(stamp))
            working_price = price
        elif choice < 0.67:
            add("reply", "m", "blank", leaves=open_qty, cum=filled, price=price, ordertime=next(stamp))
            working_price = price
        elif choice < 0.73:
            answer(rng.choice("45m"), "8", price="102", statuscode=REJECT_CODE, orderstatus=REJECT_TEXT,
                   cum=filled, ordertime=next(stamp))
        elif choice < 0.8:
            add("reply", "8", "blank", statuscode=REJECT_CODE, orderstatus=REJECT_TEXT, cum=filled,
                ordertime=next(stamp))
        else:
            values = dict(befs=open_qty, leaves=0, cum=filled, ordertime=next(stamp))
            if rng.random() < 0.6:
                answer("4", "4", **values)
            else:  # cancelled by the exchange or from elsewhere, unasked
                add("reply", "4", rng.choice(["order", "blank", "elsewhere"]), **values)
            order.taken_away += open_qty
            order.cancelled = True
            open_qty = 0
    if open_qty == 0 and rng.random() < 0.5:
        # a request that crossed the last fill or the cancel, refused late
        answer(rng.choice("45m"), "8", price="102", statuscode="E8", orderstatus="不可刪單", cum=filled,
               ordertime=next(stamp))
    if late_ack:
        order.messages.append(order.messages.pop(0))
    order.filled = filled
    return order


def plan_day(rng, extra):
    """Orders and the day's reports, the orders' reports interleaved."""
    numbered = rng.random() < 0.7
    orders = [plan_order(rng, i, numbered, extra) for i in range(rng.randint(1, 5))]
    pending = [list(o.messages) for o in orders]
    day = []
    while any(pending):
        queue = rng.choice([q for q in pending if q])
        day.append(queue.pop(0))
    return orders, day


def record_of(wire, order):
    """The record the book keeps for the order: under its number once that is filed."""
    if order.orderno and order.orderno in wire._ordernoData:
        return wire._ordernoData[order.orderno]
    return wire._SeqData[order.seq]


def shows(record, status):
    return (record.orderstatus, record.statuscode) == status


def settled(record):
    return record.nomatchqty == 0 and any(shows(record, final) for final in (FILLED, CANCELLED, REDUCED))


def check(wire, order, before):
    record = record_of(wire, order)
    q, matched, unmatched, deleted = record.orderqty, record.matchqty, record.nomatchqty, record.delqty
    assert min(matched, unmatched, deleted) >= 0
    assert matched + unmatched + deleted <= q <= order.qty
    if record is wire._SeqData[order.seq]:
        assert q == order.qty
    assert deleted <= order.taken_away
    assert order.fills_delivered <= matched <= order.filled
    assert matched >= order.highest_match
    order.highest_match = matched
    # one record per order number
    for name in ("_SeqData", "_NewSeqData", "_ordernoData", "_NetWorkidTable"):
        for other in getattr(wire, name).values():
            assert other.orderno != order.orderno or not order.orderno or other is record, name
    # the status follows the quantities
    status = record.orderstatus
    if before is not None and before[1]:  # nothing working and a final status shown: it stays
        assert (status, record.statuscode) == before[0], (before, record)
    if status in PENDING:
        assert order.outstanding(), record  # a confirmed request is not pending
    if status == ORDERING:
        assert not any(m.delivered for m in order.messages)
    if matched > 0:
        assert status not in (ORDERING, ORDERED), record  # a filled order never goes back to working
    if shows(record, FILLED):
        assert unmatched == 0 and matched > 0, record
    if shows(record, CANCELLED):
        assert any(m.delivered and m.exectype == "4" for m in order.messages), record
    if status == PARTLY_FILLED:
        assert matched > 0
    return record


def state(wire, order):
    record = record_of(wire, order)
    return (record.orderstatus, record.statuscode), settled(record)


def book_settled(record):
    """What the book takes as final: a cancel, or nothing working and filled or reduced."""
    return shows(record, CANCELLED) or settled(record)


def check_price(wire, order):
    """The order shows the price of its last confirmed change, or its first price; besides, what
    a request of the user's still outstanding asked, and before a change is confirmed what the
    server's answers told. A record the book made before the order's own was filed may show the
    price of the fill that made it."""
    record = record_of(wire, order)
    allowed = {order.price} | order.late_prices
    if not order.repriced:
        allowed |= {FIRST_PRICE} | order.told_prices
    allowed |= {float(r.price) for r in order.requests if r.exectype == "m" and r.sent and not r.answer.delivered}
    if order.failing:
        allowed.add(FAILED_PRICE)
    if order.seq and record is not wire._SeqData.get(order.seq):
        allowed |= {FILL_PRICE} | order.told_prices
    assert float(record.price) in allowed, (allowed, record)


def snapshot(record):
    return (record.orderstatus, record.statuscode, record.price, record.matchqty, record.nomatchqty,
            record.delqty)


def seen_serial(v, message):
    """The number a reply carries where the book reads it (the domestic reply serial, the foreign
    reply's own number), 0 when it carries none."""
    text = message.values["serial"] if v.name == "home" else message.values["tradeseq"]
    return int(text) if text else 0


class Client:
    """The desk's side: it sends what the user asks, takes back what failed to
    go out, and merges what arrives; the book is checked after every step."""

    def __init__(self, v, rng, extra, orders, day):
        self.v, self.rng, self.extra, self.orders, self.day = v, rng, extra, orders, day
        self.wire = v.wire()
        self.sent = 0  # how far into the day the server has gone
        self.reach = rng.choice([3, 3, 6])  # how far out of order the day's reports may arrive
        for order in orders:
            order.seq = v.send(self.wire, qty=order.qty)[0]

    def step(self, action, order):
        before = state(self.wire, order)
        result = action()
        check(self.wire, order, before)
        if not order.rejected:
            check_price(self.wire, order)
        return result

    def known(self, order):
        return order.orderno and order.orderno in self.wire._ordernoData

    def send_request(self, request):
        order = request.order

        def send():
            request.seq = self.v.send(self.wire, exectype=request.exectype, orderno=order.orderno,
                                      price=float(request.price))[0]
            request.sent = True
        self.step(send, order)

    def fail_a_send(self, order):
        """Requests whose frames never left (several threads' writes failing
        at once): the desk takes them back in the order the failures are
        heard, perhaps after reports were merged meanwhile."""
        count = self.rng.randint(1, min(3, order.failed_sends))
        order.failed_sends -= count
        seqs = []
        for _ in range(count):
            order.failing += 1
            seqs.append(self.step(lambda: self.v.send(self.wire, exectype=self.rng.choice("45m"),
                                                      orderno=order.orderno, price=FAILED_PRICE)[0], order))
            if self.rng.random() < 0.3:
                self.deliver_next()
        # A request of another thread goes out before the failures are heard.
        later = [r for r in order.requests if not r.sent]
        if later and self.extra and self.extra.random() < 0.5:
            self.send_request(later[0])
        self.rng.shuffle(seqs)
        for seq in seqs:
            if self.rng.random() < 0.3:
                self.deliver_next()

            def take_back(seq=seq):
                order.failing -= 1
                return self.wire._revert_send(seq)
            assert self.step(take_back, order) is True

    def deliver(self, message):
        order, first = message.order, not message.delivered
        self.sent = max(self.sent, self.day.index(message) + 1)
        before = record_of(self.wire, order) if order.seq else None
        was = snapshot(before) if before is not None else None
        if first and message.kind == "reply" and not order.rejected:
            price = float(message.values["price"])
            if message.exectype == "m":
                if book_settled(before):  # the mark of a change that crossed the last fill may stay
                    order.late_prices.add(price)
                elif not (serial := seen_serial(self.v, message)) or serial > order.price_serial:
                    # The latest change in the server's day, as far as the book can tell: by the
                    # answer's number where it carries one the book reads, else the last to arrive.
                    order.price, order.repriced = price, True
                    order.price_serial = serial
            elif not order.repriced:
                order.told_prices.add(price)

        def send():
            message.delivered = True
            return message.send(self.v, self.wire)
        result = self.step(send, order)
        record = record_of(self.wire, order)
        if not first and was is not None and record is before:
            assert snapshot(record) == was, (message, record)  # a repeat changes nothing
        if message.kind == "error":
            assert result is record
        elif message.kind == "fill":
            assert (result is not None) == first  # a fill reaches on_match once
            if first:
                order.fills_delivered += message.values["qty"]
                assert result[0] is record
        elif first:
            assert result is record  # every distinct reply reaches on_reply
        elif order.orderno:
            assert result is None  # a repeat the book recognises reaches nobody

    def deliver_next(self):
        waiting = [m for m in self.day if not m.delivered and m.ready][:self.reach]
        if waiting:
            self.deliver(self.rng.choice(waiting))

    def run(self):
        rng = self.rng
        while not all(m.delivered for m in self.day):
            sendable = [r for o in self.orders for r in o.requests if not r.sent and self.known(o)]
            failing = [o for o in self.orders if o.failed_sends and self.known(o)]
            done = [m for m in self.day if m.delivered]
            roll = rng.random()
            # A request goes out as soon as the user can name the order: its
            # answer comes after what the server had sent before it.
            if sendable and (roll < 0.25 or not any(m.ready and not m.delivered for m in self.day)):
                self.send_request(rng.choice(sendable))
            elif roll < 0.3 and failing:
                self.fail_a_send(rng.choice(failing))
            elif roll < 0.37 and done:
                self.deliver(rng.choice(done))
            elif roll < 0.4 and done:
                for message in self.day[:self.sent]:  # a reconnection: the day so far again
                    if message.ready:
                        self.deliver(message)
            else:
                self.deliver_next()
        for message in self.day:  # the whole day once more, after the last reconnection
            self.deliver(message)


def check_end(wire, order):
    record = check(wire, order, None)
    assert record is wire._SeqData[order.seq]
    assert (record.matchqty, record.delqty) == (order.filled, order.taken_away)
    status = (record.orderstatus, record.statuscode)
    assert record.orderstatus not in PENDING and record.orderstatus != ORDERING, record
    if order.rejected:
        assert (status, record.nomatchqty) == ((REJECT_TEXT, REJECT_CODE), 0)
        return
    assert wire._ordernoData[order.orderno] is record
    assert record.nomatchqty == order.qty - order.filled - order.taken_away
    if order.cancelled:
        assert status == CANCELLED, record
    elif order.filled == order.qty:
        assert status == FILLED, record
    elif order.taken_away and record.nomatchqty == 0:  # reduced, the rest filled
        assert status in (FILLED, REDUCED), record


def run_day(v, rng, extra=None):
    orders, day = plan_day(rng, extra)
    client = Client(v, rng, extra, orders, day)
    client.run()
    for order in orders:
        check_end(client.wire, order)


variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)


# Days that broke the books before: a final status undone, a fill counted twice, two records of one
# order, a reply dropped as a repeat, a request left pending, a wrong final status; then, with the
# later kinds of disorder, a late acknowledgement undoing a confirmed change, a refused or failed
# change's price left behind, an error frame come again undoing a later answer.
@variants
@pytest.mark.parametrize("seed, extra", [(s, None) for s in (0, 9, 13, 21, 96, 110, 216, 232, 407, 683, 1100)] +
                         [(s, s) for s in (0, 86, 115, 127, 186)])
def test_a_bad_day_with_fixed_seeds(v, seed, extra):
    run_day(v, random.Random(seed), None if extra is None else random.Random(extra))


@variants
@settings(max_examples=150, deadline=None, database=None)
@given(rng=st.randoms(use_true_random=False), extra=st.randoms(use_true_random=False))
def test_a_bad_day(v, rng, extra):
    run_day(v, rng, extra)
