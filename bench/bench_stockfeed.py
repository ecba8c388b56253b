"""Stock tick pushes per second delivered to a no-op Python callback.

(a) frames fed straight to the client's message handler, (b) end to end: a
simulated server writes push frames to a loopback socket and the client's link
receives, cuts, decodes the Big5 body, splits packages and columns, builds the
records and calls back. Each side by side with a plain-Python implementation of
the same path (socket read, cut, unpack, Big5 decode, split, dataclass records,
call), and in ns per push against the floor: what the interpreter itself needs
to make the same record of 27 values and call the callback with it. Repeated
ticks and a lively stream (times, prices and totals changing every push).
"""

import os
import struct
import sys
from dataclasses import dataclass

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests", "build/inplace/testmods")]

from pushes import PlainReader, PushBench  # noqa: E402
from report import closing  # noqa: E402

from sim.stockquote import HEAD_LOGIN, HEAD_REAL, INDEX, TICK, body, frame, package  # noqa: E402
from velmora.quote.stockfeed import StockFeed  # noqa: E402

PUSHES = 200_000
ROW = package("6", TICK)
# Sent after the ticks: its callback tells that every tick was delivered.
LAST = frame(HEAD_REAL, body(package("10", INDEX)))


def push_frames(per_frame: int, pushes: int) -> list[bytes]:
    return [frame(HEAD_REAL, body(*[ROW] * per_frame))] * (pushes // per_frame)


def lively_frames(per_frame: int, pushes: int) -> list[bytes]:
    """Ticks whose time, price, volume and total change every push."""
    def package_of(n):
        tick = list(TICK)
        tick[1], tick[4], tick[5], tick[6] = str(133000000000 + 1000 * n), str(2334 + n), f"{1035 + n % 97 / 2}", \
            str(1 + n % 9)
        return package("6", tick)

    return [frame(HEAD_REAL, body(*[package_of(n) for n in range(first, first + per_frame)]))
            for first in range(0, pushes - per_frame + 1, per_frame)]


# --- the plain-Python path -------------------------------------------------

INTEGERS = {4, 6, *range(8, 27, 2)}
FLOATS = {5, *range(7, 27, 2)}


@dataclass
class PyTick:
    stock_code: str
    match_time: str
    limit_up_down_note: str
    status_note: str
    cumulative_volume: int
    trade_price: float
    trade_volume: int
    best_bid_price_1: float
    best_bid_volume_1: int
    best_bid_price_2: float
    best_bid_volume_2: int
    best_bid_price_3: float
    best_bid_volume_3: int
    best_bid_price_4: float
    best_bid_volume_4: int
    best_bid_price_5: float
    best_bid_volume_5: int
    best_ask_price_1: float
    best_ask_volume_1: int
    best_ask_price_2: float
    best_ask_volume_2: int
    best_ask_price_3: float
    best_ask_volume_3: int
    best_ask_price_4: float
    best_ask_volume_4: int
    best_ask_price_5: float
    best_ask_volume_5: int

    def __init__(self, data):
        (self.stock_code, self.match_time, self.limit_up_down_note, self.status_note) = data[:4]
        self.cumulative_volume, self.trade_price, self.trade_volume = int(data[4]), float(data[5]), int(data[6])
        (self.best_bid_price_1, self.best_bid_price_2, self.best_bid_price_3, self.best_bid_price_4,
         self.best_bid_price_5, self.best_ask_price_1, self.best_ask_price_2, self.best_ask_price_3,
         self.best_ask_price_4, self.best_ask_price_5) = map(float, data[7:27:2])
        (self.best_bid_volume_1, self.best_bid_volume_2, self.best_bid_volume_3, self.best_bid_volume_4,
         self.best_bid_volume_5, self.best_ask_volume_1, self.best_ask_volume_2, self.best_ask_volume_3,
         self.best_ask_volume_4, self.best_ask_volume_5) = map(int, data[8:27:2])


HEADER = struct.Struct("c9s9s9s18s1s1s2s")


class PyFeed(PlainReader):
    def __init__(self, callback, on_index=None):
        self.on_tick_data, self.on_index_data = callback, on_index

    def on_message(self, message):
        head = HEADER.unpack(message[:50])[0]
        text = message[50:-1].decode("big5")
        if head == b"\xa8":
            for piece in text.split("|"):
                columns = piece.split("\x01")
                code, data = columns[0], columns[1:]
                if not data:
                    continue
                if code == "6" and self.on_tick_data is not None:
                    self.on_tick_data(PyTick(data))
                elif code == "10" and self.on_index_data is not None:
                    self.on_index_data(data)


# --- measurements ------------------------------------------------------------

class Settings:
    userid, intervalSeconds, auth_stockfeed = "A123456789", 30, True
    stockfeed_default_serverip, stockfeed_server_list = "127.0.0.1", {}


BENCH = PushBench("stock tick pushes/s to a no-op callback", PUSHES, push_frames, LAST, StockFeed, Settings,
                  "stockfeed", "on_tick_data", "on_index_data", frame(HEAD_LOGIN), PyFeed, lively_frames)

if __name__ == "__main__":
    BENCH.run()
    closing()
