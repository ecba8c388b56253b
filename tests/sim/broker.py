"""The whole simulated broker on 127.0.0.1: the web API, the domestic and
foreign quote servers, the stock quote server, the chart service, the account service (with a second
account server named "book2") and the domestic and foreign order servers, with a market that moves
(sim.market): quote pushes and snapshot queries give the same prices.

It behaves as a server does: it logs in only the demo user with the demo
password (a wrong one gets the refusal a server gives), answers keep-alive
frames so an idle session stays connected, and knows only the products of its
catalogue: a query of another gets no data and no contracts, an order for one is refused, and
nothing is pushed for it. Each session (a connection and its login) has its own
subscriptions: pushes go to the sessions that registered them, until they unregister.
Its order servers refuse what a broker refuses (sim.market.REFUSALS). With `market` an order
it accepts rests and fills as prices move through it, and can be cancelled while it rests; each account
keeps what its fills make of it (sim.ledger), and history bars come from the market's own walk. Without
(tests script against that) an order fills whole at once at its own price, and the account service, the
order history and the bars answer what a test scripts.

    python tests/sim/broker.py examples/quickstart.py     # make demo

starts every server, with the market on, runs the script with the login address, user id,
password, certificate path and password (the login asks for no signature) and
a product and a foreign contract to watch as its arguments, and exits with the script's exit status.

    python tests/sim/broker.py --serve [--port PORT]

serves until stopped (Ctrl-C), after printing the address and the demo login,
for pointing a script of your own at it; --port fixes the login address's port.
--help tells the market's behaviour and its options.
Inside tests, `Broker()` is a context manager with the same servers as attributes.
"""

from __future__ import annotations

import argparse
import os
import signal
import subprocess
import sys
import threading
from datetime import datetime, timedelta

if __package__ in (None, ""):  # run as a script: make `sim` importable
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from sim import farquote as far  # noqa: E402
from sim.account import AccountService  # noqa: E402
from sim.chart import ChartService, bar  # noqa: E402
from sim.farorder import FarOrderServer  # noqa: E402
from sim.homeorder import HomeOrderServer  # noqa: E402
from sim.homequote import HomeQuoteServer, Request, Row, book, high_low, index, open_price, settle, trade  # noqa: E402
from sim.ledger import Contract, Ledger  # noqa: E402
from sim.market import REFUSALS, Exchange, Prices, Start  # noqa: E402
from sim.stockquote import StockQuoteServer, stock_snapshot, stock_tick  # noqa: E402
from sim.webapi import WebApi  # noqa: E402

USERID, PASSWORD = "A123456789", "demo-password"
PRODUCT = "TXFK5"  # a product whose quotes move
CHART_TOKEN = "chart-token"
FOREIGN = "CME:NQ:202509"  # exchange, symbol and month of the foreign contract the demo watches
STOCKS = ("2330", "IX0001")  # the listed stock and the index the stock quote server knows
# Where prices start: a buy at the examples' limits (23000, 21000.25) is priced through.
HOME_START, FAR_START = 22950, 20990
STOCK_STARTS = {"2330": Start(1035, 0.5), "IX0001": Start(22003.5, 0.5)}
# The demo market's options: a call and a put of TXO, November, strike 23000, each starting at 150 (tick 1).
OPTION_START = 150
OPTIONS = [{"prod_id": f"TXO23000{month}5", "month": "202511", "cp": cp, "stikeprice": 23000, "maxprice": 2000,
            "minprice": 1, "premium": 0, "divdate": "20251119"} for cp, month in (("C", "K"), ("P", "W"))]
OPTION_PRODUCT = {"kind_id": "TXO", "name": "臺指選擇權", "stock_id": "", "subtype": "I", "contract_size": 50,
                  "strike_price_decimal_locator": 0}
# Per product: money per point, initial and maintenance margin per lot (a sold option's; a bought one needs none).
TERMS = {"TXF": (200, 184_000, 141_000), "TXO": (50, 40_000, 30_000), "NQ": (20, 15_000, 12_000)}


class Broker:
    """Every server of the broker. `market` turns on the demo's market: orders rest and fill as prices move
    (sim.market); without it every order the broker accepts fills at once at its own price, as tests script it.
    The market moves every `push_interval` seconds, or, with None, only when `move()` is called; `seed` fixes
    its walk and the volumes it fills."""

    def __init__(self, push_interval: float | None = 0.05, port: int = 0, *, market: bool = False, seed: int = 0):
        self.homequote = HomeQuoteServer(userid=USERID)
        self.stockquote = StockQuoteServer(userid=USERID)
        self.farquote = far.FarQuoteServer(userid=USERID)
        self.homeorder = HomeOrderServer(userid=USERID)
        self.farorder = FarOrderServer(userid=USERID)
        self.webapi = WebApi(servers={"homefeed": ("127.0.0.1", self.homequote.port),
                                      "farfeed": ("127.0.0.1", self.farquote.port),
                                      "homedesk": ("127.0.0.1", self.homeorder.port),
                                      "fardesk": ("127.0.0.1", self.farorder.port),
                                      "stockfeed": ("127.0.0.1", self.stockquote.port)}, port=port)
        self.webapi.accounts = {USERID: PASSWORD}
        self.webapi.contracts_asked_only = True
        exchange, symbol, ym = FOREIGN.split(":")
        self.webapi.far_contracts.append({**self.webapi.far_contracts[0], "exchange": exchange, "symbol": symbol,
                                          "monthyear": ym, "lasttradedate": f"{ym}19", "deliverydate": f"{ym}19"})
        if market:  # the demo's market also trades options
            self.webapi.home_products.append(OPTION_PRODUCT)
            self.webapi.home_contracts.extend(OPTIONS)
        self.webapi.login_reply["technical_analysis_token"] = CHART_TOKEN
        self.chart = ChartService(self.webapi.http, token=CHART_TOKEN)
        self.chart.bars = self._bars()
        self.account = AccountService(self.webapi.http)  # at the login reply's account address
        self.account2 = AccountService()
        for servers in ("homebook_server_list", "farbook_server_list"):
            self.webapi.login_reply[servers].append({"name": "book2", "ip": self.account2.url, "port": 0})
        self.homequote.default_answer = self._snapshot
        self.farchart = ChartService(self.webapi.http, token=CHART_TOKEN, path="/Bar_fmarket")
        self.farchart.bars = self._bars("CME|NQ|202509|F|", 21800)
        self.farquote.default_answer = self._far_snapshot
        self.stockquote.default_answer = self._stock_snapshot
        self.prices = Prices({**{c["prod_id"]: Start(OPTION_START if c["cp"] else HOME_START, 1)
                                 for c in self.webapi.home_contracts},
                              **{far_key(c): Start(FAR_START, 0.25) for c in self.webapi.far_contracts},
                              **STOCK_STARTS}, seed=seed)
        # The demo keeps paper-trading accounts; tests script the account service and the history instead.
        self.ledger = Ledger(self.prices, self._contracts()) if market else None
        if self.ledger:
            self.account.book = self.account2.book = self.ledger
            self.webapi.history_source = self.ledger.history
            self.chart.source = lambda request: self._walked_bars(request, request.query.get("productid", [""])[0])
            self.farchart.source = lambda request: self._walked_bars(
                request, tuple(request.query.get("productid", [""])[0].split("|")[:3]))
        self.exchanges = [
            Exchange(self.homeorder, self.prices, lambda order: order["productid"], at_once=not market,
                     ledger=self.ledger, desk="home"),
            Exchange(self.farorder, self.prices, lambda order: (order["exchange"], order["symbol"],
                                                                order["maturitymonthyear"]), at_once=not market,
                     ledger=self.ledger, desk="far")]
        for exchange in self.exchanges:
            exchange.server.auto = exchange.take
        self._moves = 0  # market moves whose pushes have all gone out
        self._moved = threading.Condition()
        self._stop = threading.Event()
        if push_interval is not None:
            threading.Thread(target=self._keep_moving, args=(push_interval,), daemon=True).start()

    @property
    def url(self) -> str:
        return self.webapi.url

    def wait_moves(self, count: int, timeout: float = 10.0) -> None:
        """Returns once `count` more market moves have been pushed, from start to end."""
        with self._moved:
            until = self._moves + count + 1  # the move under way may have begun before the call
            if not self._moved.wait_for(lambda: self._moves >= until, timeout):
                raise TimeoutError(f"the market made no {count} moves within {timeout} s")

    def move(self) -> None:
        """One move of the market: new prices, pushed to each session for what it has registered (and nothing
        else), then the fills of the orders the move priced through."""
        self.prices.move()
        for peer, requests in self.homequote.sessions():
            products = sorted({r.productid for r in requests
                               if r.code in ("20", "X020") and self.prices.knows(r.productid)})
            quotes = {p: self.prices.quote(p) for p in products}
            rows = [trade(p, q.last, 1, q.volume) for p, q in quotes.items()]
            if rows:
                self.homequote.push(*rows, peer=peer)
        for peer, contracts in self.farquote.sessions():
            for c in contracts:
                if self.prices.knows(key := (c.exchange, c.symbol, c.ym)):
                    quote = self.prices.quote(key)
                    self.farquote.push(c, far.trade(quote.volume, quote.last, 1, f"{90000000 + quote.volume:09d}"),
                                       peer=peer)
        for peer, registered in self.stockquote.sessions():
            known = [(transcode, code, self.prices.quote(code)) for transcode, code in registered if code in STOCKS]
            packages = [stock_tick(transcode, code, q.last, q.volume) for transcode, code, q in known]
            if any(packages):
                self.stockquote.push(*filter(None, packages), peer=peer)
        for exchange in self.exchanges:
            exchange.match()
        with self._moved:
            self._moves += 1
            self._moved.notify_all()

    def close(self) -> None:
        self._stop.set()
        self.homequote.close()
        self.farquote.close()
        self.account2.close()
        self.homeorder.close()
        self.farorder.close()
        self.stockquote.close()
        self.webapi.close()

    def __enter__(self) -> Broker:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _keep_moving(self, interval: float) -> None:
        while not self._stop.wait(interval):
            self.move()

    def _snapshot(self, request: Request) -> list[Row]:
        if not self.prices.knows(request.productid):
            return []  # the end marker alone: no data
        p, quote = request.productid, self.prices.quote(request.productid)
        price = quote.last
        rows = {"20": trade(p, price, 1, quote.volume), "21": high_low(p, quote.high, quote.low),
                "23": open_price(p, quote.start.price), "60": index(p, price),
                "80": book(p, [(price - 1, 3)], [(price + 1, 4)]), "72": settle(p, quote.start.price)}
        code = request.code[-2:] if request.x else request.code
        row = rows.get(code)
        if row and request.x:
            row = Row(request.code, row.fields)
        return [row] if row else []

    def _far_snapshot(self, request: far.Request) -> list[far.Item]:
        c = request.contract
        if not self.prices.knows(key := (c.exchange, c.symbol, c.ym)):
            return []  # the end mark alone: no data
        quote = self.prices.quote(key)
        price = quote.last
        return [far.trade(quote.volume, price, 1), far.bid((price - 0.25, 3)), far.offer((price + 0.25, 2)),
                far.high_low(quote.high, quote.low), far.settle(quote.start.price, price)]

    def _stock_snapshot(self, request) -> list[str]:
        if request.code not in STOCKS:
            return []
        quote = self.prices.quote(request.code)
        moving = stock_tick(request.transcode, request.code, quote.last, quote.volume)
        return [moving] if moving else stock_snapshot(request)

    def _contracts(self) -> dict:
        """The ledger's terms of each product of the catalogue, by the market's key."""
        home = {c["prod_id"]: Contract(c["prod_id"], c["prod_id"][:3], c["month"], *TERMS[c["prod_id"][:3]],
                                       call_put=c["cp"] or "", strike=float(c["stikeprice"]) if c["cp"] else 0.0)
                for c in self.webapi.home_contracts}
        far = {far_key(c): Contract(c["symbol"], c["symbol"], c["monthyear"], *TERMS[c["symbol"]], currency="USD",
                                    exchange=c["exchange"]) for c in self.webapi.far_contracts}
        return {**home, **far}

    def _walked_bars(self, request, key) -> list[dict]:
        """The bars the chart service gives in the demo: from the market's own walk, for the range (times in
        seconds since the epoch), the interval ("D", or minutes as "5K") and the last `count` asked for."""
        asked = {name: values[0] for name, values in request.query.items() if values}
        interval, count = asked.get("interval", ""), asked.get("count", "")
        try:
            start, end = float(asked.get("ftime", "")), float(asked.get("time", ""))
            minutes = None if interval == "D" else int(interval.removesuffix("K"))
        except ValueError:
            return []
        if not self.prices.knows(key) or (minutes is not None and minutes <= 0):
            return []
        productid = asked["productid"]
        bars = [bar(productid, f"{opened:%Y%m%d}", f"{opened:%H%M%S}", *values, asked.get("productkind", "1"))
                for opened, values in self.prices.bars(key, start, end, minutes)]
        return bars[-int(count):] if count.isdigit() and int(count) > 0 else bars

    @staticmethod
    def _bars(productid: str = "TXFK5", price: int = 23000) -> list[dict]:
        start = datetime(2025, 6, 27, 8, 45)
        return [bar(productid, f"{start:%Y%m%d}", f"{start + timedelta(minutes=i):%H%M%S}",
                    price + i, price + 5 + i, price - 5 + i, price + 2 + i, 100 + i) for i in range(30)]


def far_key(contract: dict) -> tuple[str, str, str]:
    """The market's name of a foreign contract of the catalogue."""
    return contract["exchange"], contract["symbol"], contract["monthyear"]


def serve(broker: Broker) -> int:
    """Prints the address and the demo login, then serves until Ctrl-C or SIGTERM."""
    print(f"simulated broker at {broker.url}")
    print(f'log in with: velmora.login("{broker.url}", "{USERID}", "{PASSWORD}", "", "")')
    print(f"a product whose quotes move: {PRODUCT}; a foreign contract: {FOREIGN}")
    print("serving until stopped (Ctrl-C)", flush=True)
    stopped = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopped.set())
    signal.signal(signal.SIGINT, signal.default_int_handler)  # also when started with Ctrl-C ignored
    try:
        while not stopped.wait(0.5):
            pass
    except KeyboardInterrupt:
        pass
    return 0


def port_number(text: str) -> int:
    """The --port value: a TCP port number (0 takes a free one)."""
    try:
        port = int(text)
    except ValueError:
        port = -1
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError(f"not a port number (0 to 65535): {text!r}")
    return port


def interval(text: str) -> float:
    """The --interval value: a number of seconds above 0."""
    try:
        seconds = float(text)
    except ValueError:
        seconds = 0.0
    if not 0 < seconds < float("inf"):
        raise argparse.ArgumentTypeError(f"not a number of seconds above 0: {text!r}")
    return seconds


BEHAVIOUR = """\
It serves, on 127.0.0.1, the web API, the domestic, foreign and stock quote servers, the chart and account
services and the domestic and foreign order servers, and behaves as a broker does:

  prices     move every --interval seconds (a walk seeded by --seed); quote pushes and snapshot queries
             give the same prices
  orders     are acknowledged (委託成功) and rest: an order priced through the last price (a buy at or
             above it, a sell at or below it) and a market order fill at the last price, 1 to 3 contracts
             at once and more after each move; an order priced away waits until the price reaches it
             (never, beyond 30 ticks from where the price started); the rest of an "I" order, and an "F" order that
             cannot fill whole at once, are cancelled
  cancels    take what is left (刪單成功); reductions and price changes act on it (減量成功, 改價成功)
  refusals   on_reply gets 中台回覆錯誤:CODE TEXT, with nothing filled:
{refusals}
  products   TXFK5, TXFL5, the options TXO23000K5 (call) and TXO23000W5 (put); CME NQ 202509, 202512; the
             stock 2330 and the index IX0001: another gets no quotes, no data and no contracts
  accounts   keep what their own fills make of them (paper trading): positions, margins (TWD, or USD
             asked by currency), profit at the last price, order and fill history; get_net offsets
             coexisting buys and sells, get_combine combines two options and splits them back
  bars       come from the prices' own walk since the broker started, for the range and interval asked

Demo login: user id {userid}, password {password}, no certificate (pass "" for its path and password).
"""


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(
        prog="broker.py", formatter_class=argparse.RawDescriptionHelpFormatter,
        description="The simulated broker on 127.0.0.1: runs SCRIPT against it (its login, a product and a "
        "foreign contract as the script's arguments), or serves until Ctrl-C.",
        epilog=BEHAVIOUR.format(userid=USERID, password=PASSWORD, refusals="\n".join(
            f"{'':13}{code} {text} ({what})" for (code, text), what in REFUSALS.items())))
    task = parser.add_mutually_exclusive_group(required=True)
    task.add_argument("script", nargs="?", help="the script to run, e.g. examples/quickstart.py")
    task.add_argument("--serve", action="store_true", help="print the address and the demo login, then serve")
    parser.add_argument("--port", type=port_number, default=0,
                        help="the port of the login address (default: a free one)")
    parser.add_argument("--interval", type=interval, default=0.2, metavar="SECONDS",
                        help="seconds between two moves of the market (default: 0.2)")
    parser.add_argument("--seed", type=int, default=0, metavar="N",
                        help="the seed of the prices' walk and of the volumes filled (default: 0)")
    args = parser.parse_args(argv)
    try:
        broker = Broker(args.interval, port=args.port, market=True, seed=args.seed)
    except OSError as e:
        parser.exit(1, f"broker.py: cannot listen on port {args.port}: {e.strerror}\n")
    with broker:
        if args.serve:
            return serve(broker)
        print(f"simulated broker at {broker.url}", flush=True)
        arguments = [broker.url, USERID, PASSWORD, "", "", PRODUCT, FOREIGN]
        return subprocess.run([sys.executable, args.script, *arguments], timeout=120).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
