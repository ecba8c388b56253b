"""Domestic trade pushes per second delivered to a no-op Python callback.

(a) frames fed straight to the client's message handler, (b) end to end: a
simulated server writes push frames to a loopback socket and the client's link
receives, cuts, decodes, splits, builds the records and calls back. Each side by
side with a plain-Python implementation of the same path (socket read, cut,
unpack, decode, split, dataclass records, call), with the cost per push and the
floor: what the interpreter itself needs to build the same record and call
back. Repeated rows and a lively stream (times, prices and totals changing
every push).
"""

import os
import struct
import sys
from dataclasses import dataclass
from typing import List

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests", "build/inplace/testmods")]

from pushes import PlainReader, PushBench  # noqa: E402
from report import closing  # noqa: E402

from sim.homequote import HEAD_LOGIN, HEAD_REAL, frame, index, trade  # noqa: E402
from velmora.quote.homefeed import HomeFeed  # noqa: E402

PUSHES = 400_000
ROW = trade("TXFK5", 23012.5, 2, 15321, 311, 305, "132333178000").package()
# Sent after the trades: its callback tells that every trade was delivered.
LAST = frame(HEAD_REAL, ("0|" + index("TXF", 1).package()).encode())


def push_frames(per_frame: int, pushes: int) -> list[bytes]:
    body = ("0" + ("|" + ROW) * per_frame).encode()
    return [frame(HEAD_REAL, body)] * (pushes // per_frame)


def lively_frames(per_frame: int, pushes: int) -> list[bytes]:
    """Trades whose times, price, quantity and totals change every push."""
    def package(n):
        return trade("TXFK5", 23012.5 + n % 97 / 2, 1 + n % 9, 15321 + n, 311 + n % 89, 305 + n % 83,
                     str(132333178000 + 1000 * n), str(132333178001 + 1000 * n)).package()

    return [frame(HEAD_REAL, "|".join(["0"] + [package(n) for n in range(first, first + per_frame)]).encode())
            for first in range(0, pushes - per_frame + 1, per_frame)]


# --- the plain-Python path -------------------------------------------------

@dataclass
class PyTrade:
    commodityid: str
    infotime: str
    matchprice: float
    matchquantity: int
    matchtotalqty: int
    matchbuycnt: int
    matchsellcnt: int
    matchtime: str
    matchpricedata: List[float]
    matchqtydata: List[int]

    def __init__(self, data):
        self.commodityid, self.infotime = data[0], data[1]
        self.matchprice = float(data[2])
        self.matchquantity, self.matchtotalqty = int(data[3]), int(data[4])
        self.matchbuycnt, self.matchsellcnt = int(data[5]), int(data[6])
        self.matchtime = data[7]
        self.matchpricedata, self.matchqtydata = [], []


HEADER = struct.Struct("c9s9s9s20s2s")


class PyFeed(PlainReader):
    def __init__(self, callback, on_index=None):
        self.on_tick_data_trade, self.on_index_data = callback, on_index

    def on_message(self, message):
        head = HEADER.unpack(message[:50])[0]
        text = message[50:].decode("utf-8")
        if head == b"#":
            for package in text.split("|")[1:]:
                code = package[:4] if package[0] == "X" else package[:2]
                if code in ("21", "51", "X020") and self.on_tick_data_trade is not None:
                    self.on_tick_data_trade(PyTrade(package[len(code):].split("@")))
                elif code == "15" and self.on_index_data is not None:
                    self.on_index_data(package)


# --- measurements ------------------------------------------------------------

class Settings:
    userid, intervalSeconds, auth_homefeed = "A123456789", 30, True
    homefeed_default_serverip, technical_analysis_ip, technical_analysis_token = "127.0.0.1", "http://127.0.0.1:9", ""
    dqoute_max_reg_counts, homefeed_server_list = 50, {}


BENCH = PushBench("domestic trade pushes/s to a no-op callback", PUSHES, push_frames, LAST, HomeFeed, Settings,
                  "homefeed", "on_tick_data_trade", "on_index_data", frame(HEAD_LOGIN), PyFeed, lively_frames)

if __name__ == "__main__":
    BENCH.run()
    closing()
