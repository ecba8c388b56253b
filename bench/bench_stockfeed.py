"""Stock tick pushes per second delivered to a no-op Python callback.

(a) frames fed straight to the client's message handler, (b) end to end: a
simulated server writes push frames to a loopback socket and the client's link
receives, cuts, decodes the Big5 body, splits packages and columns, builds the
records and calls back. Each side by side with a plain-Python implementation of
the same path (socket read, cut, unpack, Big5 decode, split, dataclass records,
call), and in ns per push against the floor: what the interpreter itself needs
to make a record of 27 ready values and call the callback with it.
"""

import os
import socket
import struct
import sys
import threading
import time
from dataclasses import dataclass

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests")]

from sim.stockquote import HEAD_LOGIN, HEAD_REAL, INDEX, TICK, body, frame, package  # noqa: E402
from velmora.core.streamlink import StreamLink  # noqa: E402
from velmora.quote.stockfeed import StockFeed  # noqa: E402
from velmora.quote.stockrecs import TickData  # noqa: E402

PUSHES = 200_000
RUNS = 3  # each figure is the best of this many runs: the machine is shared
ROW = package("6", TICK)
# Sent after the ticks: its callback tells that every tick was delivered.
LAST = frame(HEAD_REAL, body(package("10", INDEX)))


def push_frames(per_frame: int, pushes: int) -> list[bytes]:
    return [frame(HEAD_REAL, body(*[ROW] * per_frame))] * (pushes // per_frame)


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


class PyFeed:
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

    def read(self, sock, stop):
        buffer = b""
        while not stop():
            data = sock.recv(1 << 16)
            if not data:
                return
            buffer += data
            while len(buffer) >= 51:
                size = 51 + int.from_bytes(buffer[48:50], "big")
                if len(buffer) < size:
                    break
                self.on_message(buffer[:size])
                buffer = buffer[size:]


# --- measurements ------------------------------------------------------------

def direct(handler, frames, pushes):
    start = time.perf_counter()
    for f in frames:
        handler(f)
    return pushes / (time.perf_counter() - start)


def floor(pushes):
    """The least the interpreter needs for one push: a record of the 27 converted values, and the call."""
    values = dict(vars(TickData(TICK)))
    new, callback = object.__new__, noop
    start = time.perf_counter()
    for _ in range(pushes):
        record = new(PyTick)
        record.__dict__.update(values)
        callback(record)
    return pushes / (time.perf_counter() - start)


def serve(frames):
    """A loopback server that writes `frames` to its first client; returns its port."""
    listener = socket.create_server(("127.0.0.1", 0))
    data = b"".join(frames) + LAST

    def run():
        conn, _ = listener.accept()
        while conn.recv(4096)[:1] != HEAD_LOGIN:  # the client's login frame
            pass
        conn.sendall(data)
        time.sleep(30)
        conn.close()

    threading.Thread(target=run, daemon=True).start()
    return listener.getsockname()[1]


class Settings:
    userid, intervalSeconds, auth_stockfeed = "A123456789", 30, True
    stockfeed_default_serverip, stockfeed_server_list = "127.0.0.1", {}


def noop(record):
    pass


def end_to_end_package(frames, pushes):
    done = threading.Event()
    feed = StockFeed()
    feed._usersettings = Settings()
    Settings.stockfeed_default_serverport = serve(frames)
    feed.on_tick_data = noop
    feed.on_index_data = lambda record: done.set()
    start = time.perf_counter()
    feed.start()
    done.wait(120)
    elapsed = time.perf_counter() - start
    feed.close()
    return pushes / elapsed


def end_to_end_python(frames, pushes):
    done = threading.Event()
    port = serve(frames)
    start = time.perf_counter()
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall(frame(HEAD_LOGIN))
    PyFeed(noop, lambda record: done.set()).read(sock, done.is_set)
    elapsed = time.perf_counter() - start
    sock.close()
    return pushes / elapsed


def best(measure, *args):
    return max(measure(*args) for _ in range(RUNS))


def row(label, ours, theirs=None):
    plain = f"{theirs:13,.0f} {ours / theirs:7.1f} {1e9 / theirs:9.0f}" if theirs else f"{'':13} {'':7} {'':9}"
    print(f"{label:48} {ours:12,.0f} {plain} {1e9 / ours:9.0f}")


def main():
    os.chdir(os.path.join(os.path.dirname(__file__), ".."))
    sink = "C++ frame sink" if hasattr(StreamLink, "_set_frame_sink") else "Python on_message"
    print(f"stock tick pushes/s to a no-op callback ({PUSHES} pushes, best of {RUNS}, link delivery: {sink})")
    print(f"{'path':48} {'velmora':>12} {'plain Python':>13} {'ratio':>7} {'ns plain':>9} {'ns ours':>9}")
    for per_frame in (1, 20):
        frames = push_frames(per_frame, PUSHES)
        feed = StockFeed()
        feed.on_tick_data = noop
        row(f"(a) direct dispatch, {per_frame} push(es) a frame",
            best(direct, feed._streamlink_on_message, frames, PUSHES),
            best(direct, PyFeed(noop).on_message, frames, PUSHES))
    for per_frame in (1, 20):
        frames = push_frames(per_frame, PUSHES)
        row(f"(b) end to end, {per_frame} push(es) a frame", best(end_to_end_package, frames, PUSHES),
            best(end_to_end_python, frames, PUSHES))
    # Where the time goes: no callback builds no record; the floor builds one from ready values.
    idle = StockFeed()
    row("(c) direct dispatch, 20 a frame, no callback set",
        best(direct, idle._streamlink_on_message, push_frames(20, PUSHES), PUSHES))
    row("(d) floor: a record of ready values, and the call", best(floor, PUSHES))


if __name__ == "__main__":
    main()
