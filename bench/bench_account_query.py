"""A large account reply: HomeBook.get_position against the simulated account
service for replies of 1,000, 10,000 and 100,000 position rows, side by side with
a plain-Python client doing the same work (requests, json, a dataclass per row
with its fields converted, one response line in its log), in the same run.

Reported per size: the seconds a query takes, the microseconds per row (a cost
that grows linearly keeps them flat), the ratio, the cost against the floor
(what the interpreter itself needs: json.loads of the reply's body), and the
longest stretch for which each path kept the interpreter from a second thread
that asks for it every millisecond. A stretch is split in two: the path's own
work, and the interpreter's full collections of cyclic garbage, which it runs
in whichever thread allocates when it judges the time has come. A collection
visits every tracked object the process holds, so its length is set by the
whole heap (the earlier replies this benchmark still holds among it), and
either path that builds 100,000 records meets it. The records are kept until
the measure ends: dropping them is the caller's work, the same for both.

The reply's body is made once per size and served as it stands, so that the
server's own work stays out of the figures.
"""
import contextlib
import gc
import io
import json
import logging
import os
import sys
import tempfile
import threading
import time
from dataclasses import fields, make_dataclass
from types import SimpleNamespace

import requests

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests")]

from report import closing, median_times, note, opening  # noqa: E402

from sim.account import POSITION_FIELDS, AccountService, envelope, row  # noqa: E402
from sim.httpserver import Reply  # noqa: E402
from velmora.account.homebook import HomeBook  # noqa: E402

SIZES = (1_000, 10_000, 100_000)
ROUNDS = {1_000: 7, 10_000: 3, 100_000: 1}
ACTNO, COMPANY = "1234567", "F001000"


def position_rows(count: int) -> list[dict]:
    """Rows whose quantities, prices and products change from row to row."""
    products = [("TXF", "TXFK5", "臺股期貨"), ("MXF", "MXFK5", "小型臺指"), ("TXO", "TXO23000K5", "臺指選擇權")]
    rows = []
    for n in range(count):
        product, productid, name = products[n % 3]
        rows.append(row("103", total_count=str(count), current_count=str(n + 1), actno=ACTNO, company=COMPANY,
                        currency="TWD", product=product, month="202511", strike_price=f"{23000 + n % 50 * 50}",
                        current_buy_open_position=str(n % 7), current_sell_open_position=str(n % 5),
                        open_buy_position_average_cost=f"{23000 + n % 97}.5",
                        reference_realPrice=f"{23010 + n % 89}.25", floating_pnl=f"{(n % 201 - 100) * 200}",
                        product_name=name, productid=productid))
    return rows


# --- the plain-Python client -----------------------------------------------------


def _text(value):
    return "" if value is None else str(value)


def _real(value):
    return float(value) if value is not None and str(value).strip() else 0.0


def _integer(value):
    return int(value) if value is not None and str(value).strip() else 0


CONVERT = {"t": _text, "f": _real, "i": _integer}
KINDS = [item.split(":") for item in POSITION_FIELDS.split()]

Position = make_dataclass("Position", [name for name, _ in KINDS])
READERS = [(f"TAG{i}", CONVERT[kind]) for i, (_, kind) in enumerate(KINDS)]


class PlainBook:
    """What a Python programmer would write: a session, the envelope as JSON in the form field, the rows
    decoded by the reply's json(), a dataclass per row, and a short response line in the log."""

    def __init__(self, url: str, folder: str):
        self.session = requests.Session()
        self.url = url + "/WS_GetJson"
        self.log = logging.getLogger("plainbook")
        handler = logging.FileHandler(os.path.join(folder, "plainbook.txt"), encoding="utf-8")
        handler.setFormatter(logging.Formatter("%(asctime)s %(message)s"))
        self.log.addHandler(handler)
        self.log.setLevel(logging.INFO)

    def get_position(self, actno: str) -> list[Position]:
        head = {"TIME": time.strftime("%H%M%S000"), "FUNCTION": "103", "SYSTEMCODE": "API", "RETURECODE": ""}
        body = {f"TAG{i}": v for i, v in enumerate([actno, COMPANY, "", "", "", ""])}
        self.log.info("get_position actno%s begin", actno)
        reply = self.session.post(self.url, data={"data": json.dumps({"ROOT": {"HEAD": head, "BODY": body}})},
                                  timeout=30)
        rows = reply.json()["ROOT"]["BODY"]["DATA"]
        self.log.info("position -response %d rows", len(rows))
        return [Position(*[convert(r[key]) for key, convert in READERS]) for r in rows]


# --- the interpreter's hold ------------------------------------------------------


class Ticker(threading.Thread):
    """Asks for the interpreter every millisecond and keeps each wait between two of its turns that was longer
    than it asked for."""

    def __init__(self):
        super().__init__(daemon=True)
        self.waits: list[tuple[float, float]] = []  # (from, to), perf_counter seconds
        self.running = True

    def run(self):
        last = time.perf_counter()
        while self.running:
            time.sleep(0.001)
            now = time.perf_counter()
            if now - last > 0.002:
                self.waits.append((last, now))
            last = now


class Collections:
    """The full collections of cyclic garbage the interpreter runs meanwhile, as (from, to) perf_counter spans."""

    def __init__(self):
        self.spans: list[tuple[float, float]] = []
        self._began = 0.0

    def __call__(self, phase, info):
        if info["generation"] != 2:
            return
        if phase == "start":
            self._began = time.perf_counter()
        else:
            self.spans.append((self._began, time.perf_counter()))

    def __enter__(self):
        gc.callbacks.append(self)
        return self

    def __exit__(self, *exc):
        gc.callbacks.remove(self)


def holds_during(ticker: Ticker, call) -> tuple[float, float]:
    """The longest stretch of `call`'s own work for which the ticker waited for the interpreter, and the longest
    full collection meanwhile, in seconds. The part of a wait that a collection took counts as the collection's.
    """
    time.sleep(0.01)
    with Collections() as collections:
        ticker.waits.clear()
        result = call()  # noqa: F841 - kept until the measure ends: dropping it is the caller's
        waits = list(ticker.waits)
    overlap = [sum(max(0.0, min(to, c_to) - max(start, c_from)) for c_from, c_to in collections.spans)
               for start, to in waits]
    own = max([to - start - spent for (start, to), spent in zip(waits, overlap, strict=True)], default=0.0)
    collected = max([to - start for start, to in collections.spans], default=0.0)
    return own, collected


def quiet(call):
    """`call` without the trace line the request budget prints for each query."""
    def run():
        with contextlib.redirect_stdout(io.StringIO()):
            return call()
    return run


def start_book(url: str) -> HomeBook:
    book = HomeBook()
    account = SimpleNamespace(actno=ACTNO, company=COMPANY, groupno="01")
    book._usersettings = SimpleNamespace(accounts={ACTNO: account}, farbook_default_serverip=url,
                                         auth_homebook=True, homebook_limit_counts=0, homebook_server_list={})
    book.start()
    return book


def main() -> None:
    opening("one account query of many rows, HomeBook.get_position against a plain-Python client (requests, json, "
            "a dataclass per row), seconds per query and the longest hold of the interpreter: the path's own and a "
            "full collection's",
            floor="json.loads of the reply's body")
    os.chdir(tempfile.mkdtemp(prefix="bench_account_"))
    ticker = Ticker()
    ticker.start()
    with AccountService() as service:
        book, plain = start_book(service.url), PlainBook(service.url, os.getcwd())
        print(f"\n{'rows':>8}  {'velmora s':>10}  {'µs/row':>7}  {'plain s':>8}  {'µs/row':>7}  {'ratio':>6}  "
              f"{'cost/floor':>10}  {'held ms':>8}  {'plain held':>10}  {'collection':>10}  {'plain coll.':>11}")
        for size in SIZES:
            rows = position_rows(size)
            body = json.dumps(envelope("103", "0", {"DATA": rows}), ensure_ascii=False).encode()
            service.server.route("/WS_GetJson", Reply(body=body, headers={
                "Content-Type": "application/json; charset=utf-8"}), method="POST")
            query = quiet(lambda: book.get_position(ACTNO))
            ours = query()
            theirs = plain.get_position(ACTNO)
            assert ours.ok and len(ours.data) == len(theirs) == size, ours.error
            assert [f.name for f in fields(ours.data[0])] == [f.name for f in fields(theirs[0])]
            times = median_times({"ours": query,
                                  "plain": lambda: plain.get_position(ACTNO),
                                  "floor": lambda body=body: json.loads(body)}, ROUNDS[size])
            held, collected = holds_during(ticker, query)
            plain_held, plain_collected = holds_during(ticker, lambda: plain.get_position(ACTNO))
            ratio, over_floor = times["plain"] / times["ours"], times["ours"] / times["floor"]
            print(f"{size:>8,}  {times['ours']:>10.3f}  {times['ours'] / size * 1e6:>7.1f}  {times['plain']:>8.3f}  "
                  f"{times['plain'] / size * 1e6:>7.1f}  {ratio:>5.2f}x  {over_floor:>9.2f}x  {held * 1e3:>8.1f}  "
                  f"{plain_held * 1e3:>10.1f}  {collected * 1e3:>10.1f}  {plain_collected * 1e3:>11.1f}", flush=True)
            note(f"{size:,} rows", f"{times['ours']:.3f} s", ratio, over_floor)
            note(f"{size:,} rows: longest hold", f"{held * 1e3:.1f} ms")
            note(f"{size:,} rows: longest collection", f"{collected * 1e3:.1f} ms")
        book.close()
    ticker.running = False
    closing()


if __name__ == "__main__":
    main()
