"""The simulated broker's market: prices that move, and an exchange that answers an order server's requests
as a broker does.

    prices = Prices({"TXFK5": Start(22950, 1)}, seed=7)
    prices.move()                                    # every price a tick up, a tick down or unchanged
    prices.quote("TXFK5").last                       # what the quote servers push and answer
    exchange = Exchange(server, prices, product=lambda order: order["productid"], at_once=False)
    server.auto = exchange.take                      # the order server hands it every request
    exchange.match()                                 # after a move: fills what the move priced through

Prices walk from their start within BAND ticks of it, and the volume at the last price is drawn anew for each
fill, each from a generator of the seed, so a run with the same seed and the same moves and orders repeats itself.

The exchange refuses what a broker refuses, with an error answer (return code and text: REFUSALS): a
product it does not trade, a side other than "B" or "S", a limit price that is not a positive number, a
quantity that is not a positive whole number, an unknown order type or condition; a cancel, reduction or price
change of an order it does not know, or of one with nothing left to act on (filled or cancelled). It
acknowledges every other order (委託成功). With `at_once` it then fills the whole order at its own limit price
(what tests script against). Otherwise the order rests in the market: while a limit order is priced through the
last price (a buy at or above it, a sell at or below it), and for a market order, it fills at the last price,
at once and after each move up to the volume the market has at that price (1 to 3 contracts), so a larger
order fills in parts; an order priced away from the market waits until a move reaches its price, which never
comes for a price beyond the band. What an immediate-or-cancel ("I") order cannot fill at once, and a
fill-or-kill ("F") order that cannot fill whole at once, is cancelled (刪單成功). A cancel takes what is left
(刪單成功), a reduction takes the request's quantity from it (減量成功), a price change re-prices it (改價成功).
In the market, as on an exchange, a limit price must be a whole number of the product's ticks (a new order's and
a re-price's), and a reduction may take at most what is left of the order; with `ledger` (sim.ledger) every
acknowledged order and every fill is booked to the account that placed it.

Prices keep their history per minute (open, high, low, last, volume), from which `bars` cuts the bars of a range.
"""

from __future__ import annotations

import dataclasses
import math
import random
import threading
import time
from dataclasses import dataclass, field
from datetime import datetime, timedelta
from typing import Callable, Hashable

from sim.homeorder import OrderRequest, OrderServer

BAND = 30  # how many ticks a price may wander from its start
MINUTE = timedelta(minutes=1)

UNKNOWN_PRODUCT = ("E000011", "查無此商品")  # an error answer's return code (all 7 places) and text
BAD_SIDE = ("E000021", "買賣別錯誤")
BAD_PRICE = ("E000022", "委託價格錯誤")
BAD_QUANTITY = ("E000023", "委託數量錯誤")
BAD_ORDER_TYPE = ("E000024", "委託類別錯誤")
BAD_CONDITION = ("E000025", "委託條件錯誤")
UNKNOWN_ORDER = ("E000031", "查無此委託")
NOTHING_LEFT = ("E000032", "委託已無剩餘數量")  # filled or cancelled already
REFUSALS = {  # each refusal, and what it refuses
    UNKNOWN_PRODUCT: "a product it does not trade", BAD_SIDE: "bs other than B or S",
    BAD_PRICE: "a limit price not above 0, or between two ticks", BAD_QUANTITY: "a quantity not a whole number "
    "above 0, or a reduction beyond what is left",
    BAD_ORDER_TYPE: "ordertype other than L or M", BAD_CONDITION: "ordercondition other than R, I or F",
    UNKNOWN_ORDER: "a change of an order it does not know",
    NOTHING_LEFT: "a change of an order filled or cancelled"}

NEW, CANCEL, REDUCE = "0", "4", "5"
CHANGE_PRICE = ("m", "M")


@dataclass(frozen=True)
class Start:
    price: float
    tick: float  # the price step


@dataclass
class Quote:
    """Where one product's price stands."""
    start: Start
    last: float
    high: float
    low: float
    volume: int = 0  # contracts traded since the start, one a move

    def move(self, ticks: int) -> None:
        step = self.start.tick
        self.last = round(min(max(self.last + ticks * step, self.start.price - BAND * step),
                              self.start.price + BAND * step), 6)
        self.high, self.low = max(self.high, self.last), min(self.low, self.last)
        self.volume += 1


class Prices:
    """The last price of each product the market knows, moved by one seeded generator."""

    def __init__(self, starts: dict[Hashable, Start], seed: int = 0, clock: Callable[[], float] = time.time):
        self._clock = clock  # seconds since the epoch: when each move happens
        self._quotes = {key: Quote(start, start.price, start.price, start.price) for key, start in starts.items()}
        self._walk = random.Random(seed)
        self._depths = random.Random(f"{seed} depths")  # apart from the walk: however many moves came before
        self._lock = threading.Lock()
        # Per product, per minute since the epoch: [open, high, low, last, volume]; the start opens its minute.
        self._minutes: dict[Hashable, dict[int, list]] = {key: {} for key in starts}
        now = clock()
        for key, quote in self._quotes.items():
            self._record(key, quote, now, 0)

    def knows(self, key: Hashable) -> bool:
        return key in self._quotes

    def quote(self, key: Hashable) -> Quote:
        """A copy of where `key` stands now."""
        with self._lock:
            return dataclasses.replace(self._quotes[key])

    def move(self) -> None:
        with self._lock:
            now = self._clock()
            for key in sorted(self._quotes, key=repr):  # a fixed order: the same seed, the same walk
                self._quotes[key].move(self._walk.choice((-1, 0, 1)))
                self._record(key, self._quotes[key], now, 1)

    def _record(self, key: Hashable, quote: Quote, moment: float, volume: int) -> None:
        minute = self._minutes[key].setdefault(int(moment // 60), [quote.last, quote.last, quote.last, quote.last, 0])
        minute[1], minute[2] = max(minute[1], quote.last), min(minute[2], quote.last)
        minute[3] = quote.last
        minute[4] += volume

    def bars(self, key: Hashable, start: float, end: float, minutes: int | None) -> list[tuple[datetime, list]]:
        """The bars of `key` between the times `start` and `end` (seconds since the epoch): one per `minutes`
        minutes, or per day (None) on the machine's clock, each (when it opens, [open, high, low, last, volume]),
        for the stretches in which the market was open."""
        with self._lock:
            history = sorted((m, list(v)) for m, v in self._minutes[key].items())
        bars: dict[datetime, list] = {}
        for minute, (open_, high, low, last, volume) in history:
            opened = datetime.fromtimestamp(minute * 60)
            if not start // 60 <= minute <= end // 60:
                continue
            if minutes is None:
                opened = opened.replace(hour=0, minute=0)
            else:
                since_midnight = opened.hour * 60 + opened.minute
                opened = opened.replace(hour=0, minute=0) + (since_midnight // minutes * minutes) * MINUTE
            bar = bars.setdefault(opened, [open_, high, low, last, 0])
            bar[1], bar[2], bar[3], bar[4] = max(bar[1], high), min(bar[2], low), last, bar[4] + volume
        return sorted(bars.items())

    def on_tick(self, key: Hashable, price: float) -> bool:
        """Whether `price` is a whole number of the product's ticks."""
        ticks = price / self._quotes[key].start.tick
        return abs(ticks - round(ticks)) < 1e-6

    def depth(self) -> int:
        """The contracts the market has at the last price for one order, this time."""
        with self._lock:
            return self._depths.randint(1, 3)


@dataclass
class Working:
    """An order the exchange acknowledged."""
    request: OrderRequest
    product: Hashable
    buy: bool
    price: float | None  # None: a market order
    condition: str
    leaves: int
    filled: int = 0
    status: str = "委託成功"   # of the last answer
    statuscode: str = "0000"
    time: str = field(default_factory=lambda: time.strftime("%H%M%S000"))
    date: str = field(default_factory=lambda: time.strftime("%Y%m%d"))


def whole_number(text: str) -> int | None:
    try:
        return int(text)
    except ValueError:
        return None


def positive_price(text: str) -> float | None:
    try:
        price = float(text)
    except ValueError:
        return None
    return price if math.isfinite(price) and price > 0 else None


class Exchange:
    def __init__(self, server: OrderServer, prices: Prices, product: Callable[[OrderRequest], Hashable],
                 at_once: bool = False, ledger=None, desk: str = "home"):
        self.server = server
        self.prices = prices
        self.product = product
        self.at_once = at_once
        self.ledger, self.desk = ledger, desk
        self._orders: dict[str, Working] = {}  # by order number
        # Held while answering: an order's answers go out in the order they happen.
        self._lock = threading.RLock()

    def take(self, request: OrderRequest) -> None:
        """Answers one request the order server received (on that request's own thread)."""
        with self._lock:
            if request["exectype"] == NEW:
                self._new(request)
            else:
                self._change(request)

    def match(self) -> None:
        """Fills what the last move priced through."""
        with self._lock:
            for working in list(self._orders.values()):
                if working.leaves and self._through(working):
                    self._fill(working, self.prices.depth())

    # --- new orders
    def refusal(self, request: OrderRequest) -> tuple[str, str] | None:
        """Why a broker refuses the new order `request`, or None."""
        if not self.prices.knows(self.product(request)):
            return UNKNOWN_PRODUCT
        if request["bs"] not in ("B", "S"):
            return BAD_SIDE
        if request["ordertype"] not in ("L", "M"):
            return BAD_ORDER_TYPE
        if request["ordercondition"] not in ("R", "I", "F"):
            return BAD_CONDITION
        if (whole_number(request["orderqty"]) or 0) <= 0:
            return BAD_QUANTITY
        if request["ordertype"] == "L" and not self._good_price(self.product(request), request["price"]):
            return BAD_PRICE
        return None

    def _good_price(self, product: Hashable, text: str) -> bool:
        """Whether `text` is a limit price the exchange takes: above 0 and, in the market, on a tick."""
        price = positive_price(text)
        return price is not None and (self.at_once or self.prices.on_tick(product, price))

    def _new(self, request: OrderRequest) -> None:
        if refused := self.refusal(request):
            self.server.error(request, *refused)
            return
        limit = positive_price(request["price"]) if request["ordertype"] == "L" else None
        working = Working(request, self.product(request), request["bs"] == "B", limit, request["ordercondition"],
                          int(request["orderqty"]))
        if self.ledger:  # booked before the user hears of it
            self.ledger.ordered(self.desk, working)
        self.server.reply(request)
        self._orders[request.orderno] = working
        if self.at_once:
            self._fill(working, working.leaves, limit)
            return
        depth = self.prices.depth() if self._through(working) else 0
        if working.condition == "F" and depth < working.leaves:
            depth = 0
        if depth:
            self._fill(working, depth)
        if working.condition != "R" and working.leaves:
            self._cancel(working, request)

    def _through(self, working: Working) -> bool:
        """Whether the last price reaches the order's."""
        if working.price is None:
            return True
        last = self.prices.quote(working.product).last
        return last <= working.price if working.buy else last >= working.price

    def _fill(self, working: Working, depth: int, price: float | None = None) -> None:
        qty = min(depth, working.leaves)
        before, working.leaves = working.leaves, working.leaves - qty
        working.filled += qty
        working.status = "完全成交" if working.leaves == 0 else "部份成交"
        price = self.prices.quote(working.product).last if price is None else price
        if self.ledger:
            self.ledger.filled(self.desk, working, qty, price)
        self.server.fill(working.request, qty, price, exectype="2" if working.leaves == 0 else "1",
                         befsqty=before, leavesqty=working.leaves)

    # --- cancels, reductions and price changes
    def _change(self, request: OrderRequest) -> None:
        working = self._orders.get(request["orderno"])
        if working is None:
            self.server.error(request, *UNKNOWN_ORDER)
        elif working.leaves == 0:
            self.server.error(request, *NOTHING_LEFT)
        elif request["exectype"] == CANCEL:
            self._cancel(working, request)
        elif request["exectype"] == REDUCE:
            self._reduce(working, request)
        elif request["exectype"] in CHANGE_PRICE:
            self._reprice(working, request)

    def _answer(self, working: Working, request: OrderRequest, exectype: str, statuscode: str, orderstatus: str,
                leaves: int, **values) -> None:
        """The reply to a change of `working`: the order as it now stands, under the change request's seq."""
        before, working.leaves = working.leaves, leaves
        working.status, working.statuscode = orderstatus, statuscode
        self.server.reply(working.request, header_seq=request.seq, exectype=exectype, befsqty=before,
                          leavesqty=leaves, statuscode=statuscode, orderstatus=orderstatus, **values)

    def _cancel(self, working: Working, request: OrderRequest) -> None:
        self._answer(working, request, CANCEL, "0002", "刪單成功", 0)

    def _reduce(self, working: Working, request: OrderRequest) -> None:
        by = whole_number(request["orderqty"]) or 0
        if not 0 < by <= working.leaves:  # an exchange takes off no more than is left
            self.server.error(request, *BAD_QUANTITY)
            return
        self._answer(working, request, REDUCE, "0001", "減量成功", working.leaves - by)

    def _reprice(self, working: Working, request: OrderRequest) -> None:
        if request["ordertype"] not in ("L", "M"):
            self.server.error(request, *BAD_ORDER_TYPE)
            return
        if request["ordertype"] == "L" and not self._good_price(working.product, request["price"]):
            self.server.error(request, *BAD_PRICE)
            return
        working.price = positive_price(request["price"]) if request["ordertype"] == "L" else None
        self._answer(working, request, "m", "0006", "改價成功", working.leaves, price=request["price"],
                     ordertype=request["ordertype"])
        if not self.at_once and self._through(working):
            self._fill(working, self.prices.depth())
