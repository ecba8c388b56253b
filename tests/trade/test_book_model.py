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
that come again after later answers; orders that never rest (I/F), killed in part
or whole with or without the kill's answer; answers and fills that come again
with only their free text changed (note, time, a refusal's text and code),
domestic answers without a serial; a change to a market order made elsewhere
while the user's own change to it fails to go out. After every step the book must still tell the
truth about every order: its quantities, its status and the price it works at."""
import copy
import itertools
import random
from dataclasses import dataclass, field

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from trade.book_day import Day
from trade.wire_messages import VARIANTS, Foreign

REJECT_CODE, REJECT_TEXT = "E123", "拒絕"
MARKET = "0"  # a change to a market order: price 0, type "M"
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

    def refuses_request(self):
        """A refusal known by the request it refuses (not by its text)."""
        return self.kind == "error" or (self.exectype == "8" and self.origin in ("order", "request"))

    def send(self, v, wire, again=0):
        """`again` (from 1): the message sent once more with only its free text changed."""
        o, seq = self.order, self.seq()
        if self.kind == "error":
            return wire.parse_error(f"E{again:03d}", f"拒絕{again or ''}", seq)
        if self.kind == "fill":
            free = {"matchtime": f"12{again:04d}"} if again else {}
            return v.fill(wire, seq, o.orderno, **self.values, **free, exectype=self.exectype)
        values = dict(self.values)
        if o.condition:
            values["ordercondition"] = o.condition
        if again:
            values.update(note=f"again {again}", ordertime=f"13{again:04d}")
            if self.refuses_request():
                values.update(statuscode=f"E{again:03d}", orderstatus=f"又拒絕{again}")
        return v.reply(wire, seq, self.exectype, o.orderno, qty=o.qty, **values)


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
    condition: str = ""    # "I" or "F": the order never rests
    market: Message = None  # a change to a market order made elsewhere
    # what the client has done and the book has shown so far
    failed_sends: int = 0
    failing: int = 0       # requests whose sends failed, not yet taken back
    fills_delivered: int = 0
    highest_match: int = 0
    price: float = FIRST_PRICE  # the price of its latest confirmed change, or its first price
    repriced: bool = False      # a change was confirmed
    price_serial: int = 0       # where that change stands in the server's day: its number
    price_leaves: int = None    # and what it left working
    told_prices: set = field(default_factory=set)  # the prices answers told before that
    late_prices: set = field(default_factory=set)  # changes confirmed after the order settled

    def outstanding(self):
        return self.failing > 0 or any(r.sent and not r.answer.delivered for r in self.requests)


def plan_order(rng, index, numbered, extra, more):
    """The server's side of one order's day, in the order the server sent it. `extra` draws
    what the day's later kinds of disorder need and `more` what the latest need (none without
    them), so that `rng` (and `extra`) alone make the same days as they always have."""
    order = Order(index, rng.randint(1, 6))
    order.failed_sends = rng.choice([0, 0, 1, 2, 3])
    serials = (str(n) for n in itertools.count(1))
    # Domestic answers to the order and to the user's requests without their serial: known
    # by what they say of the order, whatever their free text.
    bare = more and more.random() < 0.4
    taken = []  # the user's requests the server has taken so far
    working_price = "100"  # the price the server holds the order at

    def add(kind, exectype, origin, request=None, **values):
        if kind == "reply":
            values["serial"] = next(serials)
            values["tradeseq"] = values["serial"] if numbered else ""
            if bare and origin in ("order", "request"):
                values["serial"] = ""
            values.setdefault("price", working_price)  # an answer carries the terms the order works at
        message = Message(order, kind, exectype, origin, values, request, tuple(taken))
        order.messages.append(message)
        return message

    said = set()  # what the price changes' answers said of the order

    def fresh_change(price, kind=""):
        """Without numbers, a change's answer that says what an earlier one said is that one
        again to any book: the server sends no other like it."""
        key = (price, kind, open_qty, filled)
        fresh = numbered or not more or key not in said
        said.add(key)
        return fresh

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
    if more and more.random() < 0.25:
        return plan_never_rests(order, more, add, answer)
    add("reply", "0", "order", leaves=order.qty)
    # The acknowledgement held back: the user may re-price from what a fill without a
    # sequence number made before it comes.
    late_ack = extra and extra.random() < 0.25
    open_qty, filled = order.qty, 0
    # Answers to what others did share one sequence number (none) and, from a
    # server that does not number its answers, are told apart by what they say.
    stamp = (f"09{index:02d}{step:02d}" for step in itertools.count()) if not numbered else itertools.repeat("0930")
    market_at = more.randint(0, 9) if more else -1  # a change to a market order made elsewhere
    for step in range(rng.randint(0, 7)):
        if open_qty == 0:
            break
        if step == market_at and fresh_change(MARKET, "M"):
            order.market = add("reply", "m", "blank", leaves=open_qty, cum=filled, price=MARKET, ordertype="M",
                               ordertime=next(stamp))
            working_price = MARKET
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
            fresh_change(price)
            answer("m", "m", leaves=open_qty, cum=filled, price=price, ordertime=next(stamp))
            working_price = price
        elif choice < 0.67 and fresh_change(price):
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


def plan_never_rests(order, more, add, answer):
    """An immediate-or-cancel or fill-or-kill order: acknowledged (with nothing left when
    nothing filled, at times), filled at once in parts, the last fill leaving nothing, the
    rest killed by an answer that may never come; a cancel of the user's, refused."""
    order.condition = more.choice("IF")
    qty = order.qty
    if order.condition == "F":
        filled = qty if more.random() < 0.5 else 0
    else:
        filled = more.randint(0, qty)
    ack_leaves = 0 if filled == 0 and more.random() < 0.4 else qty
    add("reply", "0", "order", leaves=ack_leaves)
    cum, parts = 0, []
    if filled:
        first = more.randint(1, filled)
        parts = [first, filled - first] if first < filled else [first]
    for step, part in enumerate(parts):
        cum += part
        leaves = 0 if cum == filled else qty - cum
        header = more.choice(["order", "blank"] if step == 0 else ["order", "order", "blank"])
        add("fill", "1" if leaves else "2", header, execid=f"X{order.index:03d}{step:02d}", qty=part,
            leaves=leaves, cum=cum)
    # The kill's answer; only where nothing else said that nothing works does it always come.
    if filled < qty and (more.random() < 0.6 or not (filled or ack_leaves == 0)):
        add("reply", "4", more.choice(["order", "blank"]), befs=qty - filled, leaves=0, cum=filled)
    if more.random() < 0.3:
        answer(more.choice("4m"), "8", price="102", statuscode="E8", orderstatus="不可刪單", cum=filled)
    order.filled, order.taken_away, order.cancelled = filled, qty - filled, filled < qty
    return order


def plan_day(rng, extra, more):
    """Orders and the day's reports, the orders' reports interleaved."""
    numbered = rng.random() < 0.7
    orders = [plan_order(rng, i, numbered, extra, more) for i in range(rng.randint(1, 5))]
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
        assert any(m.delivered and m.exectype == "4" for m in order.messages) or acknowledged(order), record
    if status == PARTLY_FILLED:
        assert matched > 0
    if order.condition and acknowledged(order) and nothing_left(order):
        # Once the exchange has it with nothing working, an order that never rests is final.
        assert (unmatched, q) == (0, order.qty), record
        assert shows(record, FILLED if matched == order.qty else CANCELLED), record
        if all(m.delivered for m in order.messages if m.kind == "fill"):  # else fills are on their way
            assert (matched, deleted) == (order.filled, order.qty - order.filled), record
    return record


def acknowledged(order):
    return any(m.delivered and m.kind == "reply" and m.exectype == "0" for m in order.messages)


def nothing_left(order):
    """A delivered acknowledgement, fill or answer said nothing still works."""
    return any(m.delivered and m.kind != "error" and m.exectype != "8" and m.values.get("leaves") == 0
               for m in order.messages)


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
        allowed |= {FAILED_PRICE, float(MARKET)}
    if order.seq and record is not wire._SeqData.get(order.seq):
        allowed |= {FILL_PRICE} | order.told_prices
    assert float(record.price) in allowed, (allowed, record)
    changing = order.failing or any(r.exectype == "m" and r.sent and not r.answer.delivered for r in order.requests)
    if order.repriced and order.price == float(MARKET) and not changing and not order.late_prices:
        assert record.ordertype == "M", record  # what a change confirmed stays, its type too


def snapshot(record):
    return (record.orderstatus, record.statuscode, record.price, record.matchqty, record.nomatchqty,
            record.delqty)


def seen_serial(v, message):
    """The number a reply carries where the book reads it (the domestic reply serial, the foreign
    reply's own number), 0 when it carries none."""
    text = message.values["serial"] if v.name == "home" else message.values["tradeseq"]
    return int(text) if text else 0


def later_change(order, leaves, serial):
    """Whether a change's answer came later in the server's day than the one the order shows, as
    far as the book can tell: the fewer lots it left working the later; at one level by the answer's
    number where both carry one the book reads, else the last to arrive."""
    if order.price_leaves is None or leaves != order.price_leaves:
        return order.price_leaves is None or leaves < order.price_leaves
    return not serial or not order.price_serial or serial > order.price_serial


class Client:
    """The desk's side: it sends what the user asks, takes back what failed to
    go out, and merges what arrives; the book is checked after every step."""

    def __init__(self, v, rng, extra, more, orders, day):
        self.v, self.rng, self.extra, self.more, self.orders, self.day = v, rng, extra, more, orders, day
        self.again = itertools.count(1)
        self.wire = v.wire()
        self.sent = 0  # how far into the day the server has gone
        self.reach = rng.choice([3, 3, 6])  # how far out of order the day's reports may arrive
        for order in orders:
            terms = {"ordercondition": order.condition} if order.condition else {}
            order.seq = v.send(self.wire, qty=order.qty, **terms)[0]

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
        # The user's own change to a market order fails to go out while the same change, made
        # elsewhere, is merged: taking the user's back keeps what the merge wrote.
        market = order.market if order.market and order.market.ready and not order.market.delivered else None
        for n in range(count):
            order.failing += 1
            if market and n == 0:
                terms = dict(exectype="m", price=float(MARKET), ordertype="M")
            else:
                terms = dict(exectype=self.rng.choice("45m"), price=FAILED_PRICE)
            seqs.append(self.step(lambda terms=terms: self.v.send(self.wire, orderno=order.orderno, **terms)[0], order))
            if self.rng.random() < 0.3:
                self.deliver_next()
        if market and not market.delivered:
            self.deliver(market)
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
                if book_settled(before):  # a change answered after the order settled may count or not
                    order.late_prices.add(price)
                elif later_change(order, leaves := message.values["leaves"], serial := seen_serial(self.v, message)):
                    order.price, order.repriced = price, True
                    order.price_serial, order.price_leaves = serial, leaves
            elif not order.repriced:
                order.told_prices.add(price)

        again = next(self.again) if not first and self.more and self.more.random() < 0.6 else 0

        def send():
            message.delivered = True
            return message.send(self.v, self.wire, again)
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
        elif order.orderno and not again:
            assert result is None  # a repeat the book recognises reaches nobody
        else:  # with another free text it may reach the user again, the same record, changing nothing
            assert result is None or result is record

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
        assert status == REDUCED, record


def ending(wire, order):
    """What the order's day ends in that no arrival order may change: its quantities, and the
    status of an order with nothing working."""
    record = wire._SeqData[order.seq]
    quantities = (record.orderqty, record.matchqty, record.nomatchqty, record.delqty)
    return quantities, (record.orderstatus, record.statuscode) if record.nomatchqty == 0 else None


def run_day(v, rng, extra=None, more=None):
    orders, day = plan_day(rng, extra, more)
    # The same server day, its reports arriving in another order and the user acting at other times.
    again = copy.deepcopy((orders, day)) if more else None
    client = Client(v, rng, extra, more, orders, day)
    client.run()
    for order in orders:
        check_end(client.wire, order)
    if again:
        other = Client(v, random.Random(more.random()), random.Random(more.random()), more, *again)
        other.run()
        for order, replayed in zip(orders, again[0], strict=True):
            check_end(other.wire, replayed)
            assert ending(other.wire, replayed) == ending(client.wire, order), order.index


variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)


# Days that broke the books before: a final status undone, a fill counted twice, two records of one
# order, a reply dropped as a repeat, a request left pending, a wrong final status; then, with the
# later kinds of disorder, a late acknowledgement undoing a confirmed change, a refused or failed
# change's price left behind, an error frame come again undoing a later answer; then, with the
# latest, a killed order showing more taken away than its kill took, an answer come again with
# another time ending the user's request (with a serial and without), a settled order showing the
# price of a change still out until the next reply, a change made elsewhere ending the user's to
# another price.
@variants
@pytest.mark.parametrize("seed, extra, more",
                         [(s, None, None) for s in (0, 9, 13, 21, 96, 110, 216, 232, 407, 683, 1100)] +
                         [(s, s, None) for s in (0, 86, 115, 127, 186)] +
                         [(s, s, s + 7919) for s in (61, 80, 406, 822, 1098)])
def test_a_bad_day_with_fixed_seeds(v, seed, extra, more):
    run_day(v, *(None if s is None else random.Random(s) for s in (seed, extra, more)))


@variants
@settings(max_examples=150, deadline=None, database=None)
@given(rng=st.randoms(use_true_random=False), extra=st.randoms(use_true_random=False),
       more=st.randoms(use_true_random=False))
def test_a_bad_day(v, rng, extra, more):
    run_day(v, rng, extra, more)


# Single days the model found, cut to what the books got wrong: an answer made elsewhere that comes
# again with another time while the user's own request of its kind is out (it answers nothing the
# second time, with its serial or without); the kill of an order that never rests answered before
# its fills (it took only what its answer says); a fill that settles an order while a change of the
# user's is out (the record shows the confirmed price at once, not only after the next reply); a
# change made elsewhere while two of the user's to one price are out, answered without serials (it
# answers neither, so the second answer is no repeat of the first). Two more the order's own fuzz
# target found: a reduction that left nothing answered ahead of the one before it (the order was
# cancelled whole, not reduced), a change confirmed before a cancel answered after it (the order's
# terms are the change's).
def again_with_another_time_while_a_request_is_out(exectype, serial):
    def day(v):
        d = Day(v)
        d.ack()
        values = dict(leaves=5, price="0", ordertype="M") if exectype == "m" else dict(befs=5, leaves=4, price="100")
        d.answer(exectype, seq="", serial=serial, ordertime="093000", **values)
        d.request(exectype, price=101)
        d.v.reply(d.wire, "", exectype, "A1", qty=5, serial=serial, ordertime="093005", note="again", **values)
        return d, ("改價中", (0, 5, 0), 101) if exectype == "m" else ("減量中", (0, 4, 1), 100)
    return day


def kill_answered_before_the_fills(v):
    d = Day(v, qty=5, ordercondition="I")
    d.ack(ordercondition="I")
    d.answer("4", seq="", befs=2, leaves=0, cum=3, ordercondition="I")
    assert d.state() == ("刪單成功", (3 if v is Foreign else 0, 0, 2))
    d.fill(3, 0, 3)
    return d, ("刪單成功", (3, 0, 2), 100)


def settled_by_a_fill_while_a_change_is_out(v):
    d = Day(v, qty=4, ordercondition="I")
    d.ack(ordercondition="I")
    d.request("m", price=102)
    d.fill(2, 0, 2)
    return d, ("刪單成功", (2, 0, 2), 100)


def changed_elsewhere_between_two_changes_to_one_price(v):
    d = Day(v, qty=1)
    d.ack()
    first = d.requests["m"] = d.v.send(d.wire, exectype="m", orderno="A1", price=101)[0]
    d.request("m", price=101)
    d.answer("m", seq=first, serial="", leaves=1, qty=1, price="101")
    d.answer("m", seq="", serial="4", leaves=1, qty=1, price="0", ordertype="M")
    d.answer("m", serial="", leaves=1, qty=1, price="101")
    return d, ("改價成功", (0, 1, 0), 101)


def reduced_to_nothing_ahead_of_the_first_reduction(v):
    d = Day(v, qty=9)
    d.ack()
    d.answer("5", seq="", befs=4, leaves=0)
    d.answer("5", seq="", befs=9, leaves=4)
    return d, ("刪單成功", (0, 0, 9), 100)


def changed_before_a_cancel_answered_after_it(v):
    d = Day(v)
    d.ack()
    d.answer("4", seq="", befs=5, leaves=0)
    d.answer("m", seq="", leaves=5, price="105")
    return d, ("刪單成功", (0, 0, 5), 105)


@variants
@pytest.mark.parametrize("day", [
    pytest.param(again_with_another_time_while_a_request_is_out("m", "7"), id="change answered again"),
    pytest.param(again_with_another_time_while_a_request_is_out("m", ""), id="change answered again, no serial"),
    pytest.param(again_with_another_time_while_a_request_is_out("5", ""), id="reduction answered again, no serial"),
    pytest.param(kill_answered_before_the_fills, id="kill before the fills"),
    pytest.param(settled_by_a_fill_while_a_change_is_out, id="settled by a fill"),
    pytest.param(changed_elsewhere_between_two_changes_to_one_price, id="changed elsewhere between two changes"),
    pytest.param(reduced_to_nothing_ahead_of_the_first_reduction, id="reduced to nothing first"),
    pytest.param(changed_before_a_cancel_answered_after_it, id="changed before a cancel"),
])
def test_a_day_the_model_found(v, day):
    d, (status, quantities, price) = day(v)
    assert (d.state(), d.order.price) == ((status, quantities), price)
