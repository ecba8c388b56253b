"""Domestic trade pushes per second delivered to a no-op Python callback.

(a) frames fed straight to the client's message handler, (b) end to end: a
simulated server writes push frames to a loopback socket and the client's link
receives, cuts, decodes, splits, builds the records and calls back. Each side by
side with a plain-Python implementation of the same path (socket read, cut,
unpack, decode, split, dataclass records, call).
"""

import os
import socket
import struct
import sys
import threading
import time
from dataclasses import dataclass
from typing import List

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests")]

from sim.homequote import HEAD_REAL, frame, index, trade  # noqa: E402
from velmora.core.streamlink import StreamLink  # noqa: E402
from velmora.quote.homefeed import HomeFeed  # noqa: E402

PUSHES = 400_000
RUNS = 3  # each figure is the best of this many runs: the machine is shared
ROW = trade("TXFK5", 23012.5, 2, 15321, 311, 305, "132333178000").package()
# Sent after the trades: its callback tells that every trade was delivered.
LAST = frame(HEAD_REAL, ("0|" + index("TXF", 1).package()).encode())


def push_frames(per_frame: int, pushes: int) -> list[bytes]:
    body = ("0" + ("|" + ROW) * per_frame).encode()
    return [frame(HEAD_REAL, body)] * (pushes // per_frame)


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


class PyFeed:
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

    def read(self, sock, stop):
        buffer = b""
        while not stop():
            data = sock.recv(1 << 16)
            if not data:
                return
            buffer += data
            while len(buffer) >= 50:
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


def serve(frames):
    """A loopback server that writes `frames` to its first client; returns its port."""
    listener = socket.create_server(("127.0.0.1", 0))
    data = b"".join(frames) + LAST

    def run():
        conn, _ = listener.accept()
        while conn.recv(4096)[:1] != b"\x01":  # the client's login frame
            pass
        conn.sendall(data)
        time.sleep(30)
        conn.close()

    threading.Thread(target=run, daemon=True).start()
    return listener.getsockname()[1]


class Settings:
    userid, intervalSeconds, auth_homefeed = "A123456789", 30, True
    homefeed_default_serverip, technical_analysis_ip, technical_analysis_token = "127.0.0.1", "http://127.0.0.1:9", ""
    dqoute_max_reg_counts, homefeed_server_list = 50, {}


def noop(record):
    pass


def end_to_end_package(frames, pushes):
    done = threading.Event()
    feed = HomeFeed()
    feed._usersettings = Settings()
    Settings.homefeed_default_serverport = serve(frames)
    feed.on_tick_data_trade = noop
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
    sock.sendall(frame(b"\x01"))
    PyFeed(noop, lambda record: done.set()).read(sock, done.is_set)
    elapsed = time.perf_counter() - start
    sock.close()
    return pushes / elapsed


def best(measure, *args):
    return max(measure(*args) for _ in range(RUNS))


def row(label, ours, theirs=None):
    plain = f"{theirs:13,.0f} {ours / theirs:7.1f}" if theirs else f"{'':13} {'':7}"
    print(f"{label:48} {ours:12,.0f} {plain}")


def main():
    os.chdir(os.path.join(os.path.dirname(__file__), ".."))
    sink = "C++ frame sink" if hasattr(StreamLink, "_set_frame_sink") else "Python on_message"
    print(f"domestic trade pushes/s to a no-op callback ({PUSHES} pushes, best of {RUNS}, link delivery: {sink})")
    print(f"{'path':48} {'velmora':>12} {'plain Python':>13} {'ratio':>7}")
    for per_frame in (1, 20):
        frames = push_frames(per_frame, PUSHES)
        feed = HomeFeed()
        feed.on_tick_data_trade = noop
        row(f"(a) direct dispatch, {per_frame} push(es) a frame", best(direct, feed._streamlink_on_message, frames,
                                                                       PUSHES),
            best(direct, PyFeed(noop).on_message, frames, PUSHES))
    for per_frame in (1, 20):
        frames = push_frames(per_frame, PUSHES)
        row(f"(b) end to end, {per_frame} push(es) a frame", best(end_to_end_package, frames, PUSHES),
            best(end_to_end_python, frames, PUSHES))
    # Where the time goes: the same frames with no trade callback build no record.
    frames = push_frames(20, PUSHES)
    idle = HomeFeed()
    row("(c) direct dispatch, 20 a frame, no callback set", best(direct, idle._streamlink_on_message, frames, PUSHES))


if __name__ == "__main__":
    main()
