"""A large account reply: HomeBook.get_position against the simulated account
service for replies of 1,000, 10,000 and 100,000 position rows, side by side with
a plain-Python client doing the same work (requests, json, a dataclass per row
with its fields converted, one response line in its log), in the same run.

Reported per size: the seconds a query takes, the microseconds per row (a cost
that grows linearly keeps them flat), the ratio, the cost against the floor
(what the interpreter itself needs: json.loads of the reply's body), and the
longest hold of each path: how late a sampler thread, which sleeps a
millisecond at a time, woke while the path ran. That is what any other thread
of the user's meets, whatever held it: the path's own work or the
interpreter's full collections of cyclic garbage, which run in whichever
thread allocates when the interpreter judges the time has come (a collection
visits every tracked object the process holds, so the earlier replies this
benchmark still holds lengthen it, for either path). Nothing runs inside the
interpreter to time it: a hook called from C code lets other threads in and
so would cut the very stretches it measures. The records are kept until the
measure ends: dropping them is the caller's work, the same for both.

The reply's body is made once per size and served as it stands, so that the
server's own work stays out of the figures.
"""
import contextlib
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


INTERVAL = 0.001  # seconds the sampler sleeps at a time


class Sampler(threading.Thread):
    """Sleeps INTERVAL at a time and keeps the longest lateness of its wakings since it was last reset: how long
    the interpreter kept it waiting beyond what it asked for."""

    def __init__(self):
        super().__init__(daemon=True)
        self.latest = 0.0
        self.running = True

    def run(self):
        clock = time.perf_counter
        while self.running:
            asked = clock()
            time.sleep(INTERVAL)
            self.latest = max(self.latest, clock() - asked - INTERVAL)


def hold_during(sampler: Sampler, call) -> float:
    """The sampler's longest lateness while `call` runs, in seconds."""
    time.sleep(0.01)
    sampler.latest = 0.0
    result = call()  # noqa: F841 - kept until the measure ends: dropping it is the caller's
    time.sleep(2 * INTERVAL)  # the sampler's waking from a hold that ended with the call
    return sampler.latest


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
            "a dataclass per row), seconds per query and the longest hold of the interpreter, as a sampler thread "
            "that sleeps 1 ms at a time wakes late",
            floor="json.loads of the reply's body")
    os.chdir(tempfile.mkdtemp(prefix="bench_account_"))
    sampler = Sampler()
    sampler.start()
    with AccountService() as service:
        book, plain = start_book(service.url), PlainBook(service.url, os.getcwd())
        print(f"\n{'rows':>8}  {'velmora s':>10}  {'µs/row':>7}  {'plain s':>8}  {'µs/row':>7}  {'ratio':>6}  "
              f"{'cost/floor':>10}  {'held ms':>8}  {'plain held ms':>13}")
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
            held = hold_during(sampler, query)
            plain_held = hold_during(sampler, lambda: plain.get_position(ACTNO))
            ratio, over_floor = times["plain"] / times["ours"], times["ours"] / times["floor"]
            print(f"{size:>8,}  {times['ours']:>10.3f}  {times['ours'] / size * 1e6:>7.1f}  {times['plain']:>8.3f}  "
                  f"{times['plain'] / size * 1e6:>7.1f}  {ratio:>5.2f}x  {over_floor:>9.2f}x  {held * 1e3:>8.1f}  "
                  f"{plain_held * 1e3:>13.1f}", flush=True)
            note(f"{size:,} rows", f"{times['ours']:.3f} s", ratio, over_floor)
            note(f"{size:,} rows: longest hold", f"{held * 1e3:.1f} ms", plain_held / held if held else None)
        book.close()
    sampler.running = False
    closing()


if __name__ == "__main__":
    main()
