"""Foreign trade pushes per second delivered to a no-op Python callback.

(a) frames fed straight to the client's message handler, (b) end to end: a
simulated server writes push frames to a loopback socket and the client's link
receives, cuts, decodes, splits packages, contracts and items, builds the
records and calls back. Each side by side with a plain-Python implementation of
the same path (socket read, cut, unpack, decode, split, contract and dataclass
records, call), with the cost per push and the floor: what the interpreter
itself needs to build the same record and call back. Repeated rows and a lively
stream (times, prices and totals changing every push). The domestic client's
end-to-end rate is measured in the same run for reference.
"""

import os
import sys
from dataclasses import dataclass

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests", "build/inplace/testmods")]

from bench_homefeed import BENCH as HOME  # noqa: E402
from bench_homefeed import HEADER, push_frames  # noqa: E402
from pushes import PlainReader, PushBench, best, record_floors, row  # noqa: E402
from report import closing  # noqa: E402

from sim.farquote import HEAD_REAL, Contract, package, settle, trade  # noqa: E402
from sim.homequote import HEAD_LOGIN, frame  # noqa: E402
from velmora.quote.farfeed import FarFeed  # noqa: E402

PUSHES = 300_000
NQ = Contract("CME", "NQ", "202509", "F", "", "1", "1")
PACKAGE = package(NQ, trade(33017, 21857.75, 1, "141835084"))
# Sent after the trades: its callback tells that every trade was delivered.
LAST = frame(HEAD_REAL, ("0|" + package(NQ, settle(1, 2)) + "|PT").encode())


def far_frames(per_frame: int, pushes: int) -> list[bytes]:
    body = ("|".join(["0"] + [PACKAGE] * per_frame + ["PT"])).encode()
    return [frame(HEAD_REAL, body)] * (pushes // per_frame)


def lively_frames(per_frame: int, pushes: int) -> list[bytes]:
    """Trades whose time, price, volume and total change every push."""
    def package_of(n):
        return package(NQ, trade(33017 + n, 21857.75 + n % 97 / 4, 1 + n % 9, str(141835084 + n)))

    return [frame(HEAD_REAL, "|".join(["0"] + [package_of(n) for n in range(first, first + per_frame)] + ["PT"])
                  .encode()) for first in range(0, pushes - per_frame + 1, per_frame)]


# --- the plain-Python path -------------------------------------------------

@dataclass
class PyContract:
    exchage: str
    symbol: str
    ym: str
    strike: str
    cp: str
    display_denominator: float
    display_multiply: float


@dataclass
class PyTrade:
    exchage: str
    symbol: str
    ym: str
    cp: str
    strike: str
    display_denominator: float
    display_multiply: float
    total: int
    lastprice: float
    lastvolume: int
    time: str

    def __init__(self, contract, data):
        self.exchage, self.symbol, self.ym = contract.exchage, contract.symbol, contract.ym
        self.cp, self.strike = contract.cp, contract.strike
        self.display_denominator = float(contract.display_denominator)
        self.display_multiply = float(contract.display_multiply)
        self.total, self.lastprice = int(data[1]), float(data[2])
        self.lastvolume, self.time = int(data[3]), data[4]


class PyFarFeed(PlainReader):
    """The plain-Python reader with the foreign body grammar."""

    def __init__(self, callback, on_settle=None):
        self.on_tick_data_trade, self.on_tick_data_settle = callback, on_settle

    def on_message(self, message):
        head = HEADER.unpack(message[:50])[0]
        text = message[50:-1].decode("utf-8")
        if head != b"R":
            return
        for package_ in text.split("|")[1:]:
            if package_[:2] != "PT" or not package_[2:]:
                continue
            fields = package_[2:].split("@")
            contract = PyContract(*fields[0].split("\x01")[:7])
            for field in fields:
                data = field.split("\x01")
                if data[0] == "P1" and self.on_tick_data_trade is not None:
                    self.on_tick_data_trade(PyTrade(contract, data))
                elif data[0] == "P7" and self.on_tick_data_settle is not None:
                    self.on_tick_data_settle(data)


# --- measurements ------------------------------------------------------------

class Settings:
    userid, intervalSeconds, auth_farfeed = "A123456789", 30, True
    farfeed_default_serverip, technical_analysis_ip, technical_analysis_token = "127.0.0.1", "http://127.0.0.1:9", ""
    fqoute_max_reg_counts, farfeed_server_list = 50, {}


BENCH = PushBench("foreign trade pushes/s to a no-op callback", PUSHES, far_frames, LAST, FarFeed, Settings, "farfeed",
                  "on_tick_data_trade", "on_tick_data_settle", frame(HEAD_LOGIN), PyFarFeed,
                  lively_frames)


def main():
    BENCH.run()
    # Against the domestic records' own floor and plain Python.
    home_floor = max(best(rate, PUSHES // 4) for rate in record_floors(HOME.sample()).values())
    for per_frame in (1, 20):
        frames = push_frames(per_frame, PUSHES)
        row(f"(d) domestic client end to end, {per_frame} a frame", best(HOME.client_rate, frames, PUSHES),
            best(HOME.plain_rate, frames, PUSHES), home_floor, summary=True)
    closing()


if __name__ == "__main__":
    main()
