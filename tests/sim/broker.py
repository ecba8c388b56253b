"""The whole simulated broker on 127.0.0.1: the web API, the domestic and
foreign quote servers, the stock quote server, the chart service, the account service (with a second
account server named "book2") and the domestic and foreign order servers (which
acknowledge and fill every order for a product they know), with a market that moves.

It behaves as a server does: it logs in only the demo user with the demo
password (a wrong one gets the refusal a server gives), answers keep-alive
frames so an idle session stays connected, and knows only the products of its
catalogue: a query of another gets no data, an order for one is refused, and
nothing is pushed for it. Each session (a connection and its login) has its own
subscriptions: pushes go to the sessions that registered them, until they unregister.

    python tests/sim/broker.py examples/quickstart.py     # make demo

starts every server, runs the script with the login address, user id,
password, certificate path and password (the login asks for no signature) and
a product and a foreign contract to watch as its arguments, and exits with the script's exit status.

    python tests/sim/broker.py --serve [--port PORT]

serves until stopped (Ctrl-C), after printing the address and the demo login,
for pointing a script of your own at it; --port fixes the login address's port.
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
from sim.stockquote import StockQuoteServer, stock_snapshot, stock_tick  # noqa: E402
from sim.webapi import WebApi  # noqa: E402

USERID, PASSWORD = "A123456789", "demo-password"
PRODUCT = "TXFK5"  # a product whose quotes move
CHART_TOKEN = "chart-token"
FOREIGN = "CME:NQ:202509"  # exchange, symbol and month of the foreign contract the demo watches
STOCKS = ("2330", "IX0001")  # the listed stock and the index the stock quote server knows


class Broker:
    def __init__(self, push_interval: float = 0.05, port: int = 0):
        self.homequote = HomeQuoteServer(userid=USERID)
        self.stockquote = StockQuoteServer(userid=USERID)
        self.farquote = far.FarQuoteServer(userid=USERID)
        self.homeorder = HomeOrderServer(userid=USERID, auto="fill")
        self.farorder = FarOrderServer(userid=USERID, auto="fill")
        self.webapi = WebApi(servers={"homefeed": ("127.0.0.1", self.homequote.port),
                                      "farfeed": ("127.0.0.1", self.farquote.port),
                                      "homedesk": ("127.0.0.1", self.homeorder.port),
                                      "fardesk": ("127.0.0.1", self.farorder.port),
                                      "stockfeed": ("127.0.0.1", self.stockquote.port)}, port=port)
        self.webapi.accounts = {USERID: PASSWORD}
        exchange, symbol, ym = FOREIGN.split(":")
        self.webapi.far_contracts.append({**self.webapi.far_contracts[0], "exchange": exchange, "symbol": symbol,
                                          "monthyear": ym, "lasttradedate": f"{ym}19", "deliverydate": f"{ym}19"})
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
        self.stockquote.default_answer = lambda request: stock_snapshot(request) if request.code in STOCKS else []
        self.homeorder.trades = lambda order: self._home_product(order["productid"])
        self.farorder.trades = lambda order: self._far_contract(order["exchange"], order["symbol"],
                                                                order["maturitymonthyear"])
        self._push_interval = push_interval
        self._moves = 0  # market moves whose pushes have all gone out
        self._moved = threading.Condition()
        self._stop = threading.Event()
        self._market = threading.Thread(target=self._move, daemon=True)
        self._market.start()

    @property
    def url(self) -> str:
        return self.webapi.url

    def wait_moves(self, count: int, timeout: float = 10.0) -> None:
        """Returns once `count` more market moves have been pushed, from start to end."""
        with self._moved:
            until = self._moves + count + 1  # the move under way may have begun before the call
            if not self._moved.wait_for(lambda: self._moves >= until, timeout):
                raise TimeoutError(f"the market made no {count} moves within {timeout} s")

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

    def _home_product(self, productid: str) -> bool:
        return any(c["prod_id"] == productid for c in self.webapi.home_contracts)

    def _far_contract(self, exchange: str, symbol: str, ym: str) -> bool:
        return any((c["exchange"], c["symbol"], c["monthyear"]) == (exchange, symbol, ym)
                   for c in self.webapi.far_contracts)

    @staticmethod
    def _price(productid: str, tick: int = 0) -> float:
        return 23000 + sum(map(ord, productid)) % 500 + tick % 7

    def _snapshot(self, request: Request) -> list[Row]:
        if not self._home_product(request.productid):
            return []  # the end marker alone: no data
        p, price = request.productid, self._price(request.productid)
        rows = {"20": trade(p, price, 1, 100), "21": high_low(p, price + 30, price - 30), "23": open_price(p, price),
                "60": index(p, price), "80": book(p, [(price - 1, 3)], [(price + 1, 4)]),
                "72": settle(p, price)}
        code = request.code[-2:] if request.x else request.code
        row = rows.get(code)
        if row and request.x:
            row = Row(request.code, row.fields)
        return [row] if row else []

    def _move(self) -> None:
        """Each session gets the moves of what it has registered, and nothing else."""
        tick = 0
        while not self._stop.wait(self._push_interval):
            tick += 1
            for peer, requests in self.homequote.sessions():
                products = {r.productid for r in requests
                            if r.code in ("20", "X020") and self._home_product(r.productid)}
                rows = [trade(p, self._price(p, tick), 1, tick) for p in sorted(products)]
                if rows:
                    self.homequote.push(*rows, peer=peer)
            for peer, contracts in self.farquote.sessions():
                for c in filter(lambda c: self._far_contract(c.exchange, c.symbol, c.ym), contracts):
                    price = self._price(c.symbol, tick)
                    self.farquote.push(c, far.trade(tick, price, 1, f"{90000000 + tick:09d}"), peer=peer)
            for peer, registered in self.stockquote.sessions():
                packages = [stock_tick(transcode, code, tick) for transcode, code in registered if code in STOCKS]
                if any(packages):
                    self.stockquote.push(*filter(None, packages), peer=peer)
            with self._moved:
                self._moves += 1
                self._moved.notify_all()

    def _far_snapshot(self, request: far.Request) -> list[far.Item]:
        c = request.contract
        if not self._far_contract(c.exchange, c.symbol, c.ym):
            return []  # the end mark alone: no data
        price = self._price(c.symbol)
        return [far.trade(100, price, 1), far.bid((price - 0.25, 3)), far.offer((price + 0.25, 2)),
                far.high_low(price + 30, price - 30), far.settle(price - 5, price)]

    @staticmethod
    def _bars(productid: str = "TXFK5", price: int = 23000) -> list[dict]:
        start = datetime(2025, 6, 27, 8, 45)
        return [bar(productid, f"{start:%Y%m%d}", f"{start + timedelta(minutes=i):%H%M%S}",
                    price + i, price + 5 + i, price - 5 + i, price + 2 + i, 100 + i) for i in range(30)]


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


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(
        prog="broker.py", description="The simulated broker on 127.0.0.1: runs SCRIPT against it (its login as "
        "the script's arguments), or serves until Ctrl-C.")
    task = parser.add_mutually_exclusive_group(required=True)
    task.add_argument("script", nargs="?", help="the script to run, e.g. examples/quickstart.py")
    task.add_argument("--serve", action="store_true", help="print the address and the demo login, then serve")
    parser.add_argument("--port", type=port_number, default=0,
                        help="the port of the login address (default: a free one)")
    args = parser.parse_args(argv)
    try:
        broker = Broker(port=args.port)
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
