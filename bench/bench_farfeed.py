"""Foreign trade pushes per second delivered to a no-op Python callback.

(a) frames fed straight to the client's message handler, (b) end to end: a
simulated server writes push frames to a loopback socket and the client's link
receives, cuts, decodes, splits packages, contracts and items, builds the
records and calls back. Each side by side with a plain-Python implementation of
the same path (socket read, cut, unpack, decode, split, contract and dataclass
records, call), with the cost per push and the floor: what the interpreter
itself needs to build the same record from ready values and call back. The
domestic client's end-to-end rate is measured in the same run for reference.
"""

import os
import sys
import time
from dataclasses import dataclass

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests")]

from bench_homefeed import HEADER, end_to_end_package, push_frames  # noqa: E402
from pushes import PlainReader, best, client_rate, direct, header, noop, plain_rate, row  # noqa: E402

from sim.farquote import HEAD_REAL, Contract, package, settle, trade  # noqa: E402
from sim.homequote import HEAD_LOGIN, frame  # noqa: E402
from velmora.core.streamlink import StreamLink  # noqa: E402
from velmora.quote.farfeed import FarFeed  # noqa: E402

PUSHES = 300_000
NQ = Contract("CME", "NQ", "202509", "F", "", "1", "1")
PACKAGE = package(NQ, trade(33017, 21857.75, 1, "141835084"))
# Sent after the trades: its callback tells that every trade was delivered.
LAST = frame(HEAD_REAL, ("0|" + package(NQ, settle(1, 2)) + "|PT").encode())


def far_frames(per_frame: int, pushes: int) -> list[bytes]:
    body = ("|".join(["0"] + [PACKAGE] * per_frame + ["PT"])).encode()
    return [frame(HEAD_REAL, body)] * (pushes // per_frame)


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


def end_to_end_farfeed(frames, pushes):
    return client_rate(FarFeed(), Settings(), "farfeed", "on_tick_data_trade", "on_tick_data_settle", frames + [LAST],
                       HEAD_LOGIN, pushes)


def end_to_end_python(frames, pushes):
    return plain_rate(lambda on_last: PyFarFeed(noop, on_last), frames + [LAST], frame(HEAD_LOGIN), pushes)


# The same record with the generated constructor, for the floor.
ReadyTrade = dataclass(type("ReadyTrade", (), {"__annotations__": dict(PyTrade.__annotations__)}))


def floor(pushes):
    """The interpreter's least: the same 11-field dataclass built from ready values, handed to the callback."""
    values = ("CME", "NQ", "202509", "F", "", 1.0, 1.0, 33017, 21857.75, 1, "141835084")
    start = time.perf_counter()
    for _ in range(pushes):
        noop(ReadyTrade(*values))
    return pushes / (time.perf_counter() - start)


def main():
    os.chdir(os.path.join(os.path.dirname(__file__), ".."))
    sink = "C++ frame sink" if hasattr(StreamLink, "_set_frame_sink") else "Python on_message"
    lowest = best(floor, PUSHES // 4)
    header("foreign trade pushes/s to a no-op callback", PUSHES, sink, lowest)
    for per_frame in (1, 20):
        frames = far_frames(per_frame, PUSHES)
        feed = FarFeed()
        feed.on_tick_data_trade = noop
        row(f"(a) direct dispatch, {per_frame} push(es) a frame",
            best(direct, feed._streamlink_on_message, frames, PUSHES),
            best(direct, PyFarFeed(noop).on_message, frames, PUSHES), lowest)
    for per_frame in (1, 20):
        frames = far_frames(per_frame, PUSHES)
        row(f"(b) end to end, {per_frame} push(es) a frame", best(end_to_end_farfeed, frames, PUSHES),
            best(end_to_end_python, frames, PUSHES), lowest)
    frames = far_frames(20, PUSHES)
    idle = FarFeed()
    row("(c) direct dispatch, 20 a frame, no callback set", best(direct, idle._streamlink_on_message, frames, PUSHES))
    for per_frame in (1, 20):
        row(f"(d) domestic client end to end, {per_frame} a frame",
            best(end_to_end_package, push_frames(per_frame, PUSHES), PUSHES))


if __name__ == "__main__":
    main()
