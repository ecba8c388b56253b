"""Call cost of two hot operations through their compiled surface, in the same run:

    query refusal     HomeFeed.query_tick_data_trade on a client without permission:
                      the gate refuses, reports to on_error (unset) and returns the
                      failure response record
    StreamLink.send   one 60-byte frame written to a loopback peer that drains it

Each is set beside a plain-Python version of the same path (a class whose method
does the same steps) and beside the floor: a call of a Python method that does
nothing with the same arguments, the least the interpreter needs for the call itself.
Figures are nanoseconds per call, best of five rounds.
"""
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "src")]

from report import closing, note, opening  # noqa: E402

from velmora.core.error import Error  # noqa: E402
from velmora.core.streamlink import StreamLink  # noqa: E402
from velmora.quote.homefeed import HomeFeed  # noqa: E402
from velmora.quote.homerecs import DTickDataTradeResponse  # noqa: E402

ROUNDS = 5
FRAME = b"1" + b"0" * 47 + b"\x00\x0a" + b"q" * 10 + b"\x0a"


def per_call_ns(call, count):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter_ns()
        for _ in range(count):
            call()
        best = min(best, (time.perf_counter_ns() - start) / count)
    return best


class PlainFeed:
    """The refusal path of a snapshot query, written in Python."""

    def __init__(self):
        self._enabled = False
        self.on_error = None

    def query_tick_data_trade(self, productid):
        if self._enabled is False:
            msg = Error.MSG011
            if self.on_error is not None:
                self.on_error(self, msg)
            return DTickDataTradeResponse(False, msg, None)


class PlainLink:
    """A locked whole-frame write, written in Python."""

    def __init__(self, sock):
        self.socket = sock
        self._lock = threading.Lock()

    def send(self, frame):
        with self._lock:
            self.socket.sendall(frame)


class Floor:
    def call(self, _arg):
        pass


class DrainServer:
    """A peer in a process of its own that accepts one connection and reads everything sent to it, so
    the reading takes no turn of this interpreter's lock."""

    CODE = ("import socket, sys\n"
            "listener = socket.create_server(('127.0.0.1', 0))\n"
            "print(listener.getsockname()[1], flush=True)\n"
            "peer, _ = listener.accept()\n"
            "while peer.recv(1 << 20):\n"
            "    pass\n")

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, "-c", self.CODE], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def close(self):
        self.process.wait(timeout=30)


def query_refusal():
    feed, plain, floor = HomeFeed(), PlainFeed(), Floor()
    count = 200_000
    ours = per_call_ns(lambda: feed.query_tick_data_trade("TXFA4"), count)
    python = per_call_ns(lambda: plain.query_tick_data_trade("TXFA4"), count)
    least = per_call_ns(lambda: floor.call("TXFA4"), count)
    return ours, python, least


def stream_send():
    count = 200_000
    server = DrainServer()
    connected = threading.Event()
    link = StreamLink("127.0.0.1", server.port, None, None, on_connected=lambda _: connected.set())
    link.connect()
    if not connected.wait(10):
        raise RuntimeError("link did not connect")
    ours = per_call_ns(lambda: link.send(FRAME), count)
    link.close()  # the peer sees the end of the stream and exits
    server.close()

    server = DrainServer()
    plain = PlainLink(socket.create_connection(("127.0.0.1", server.port)))
    python = per_call_ns(lambda: plain.send(FRAME), count)
    plain.socket.close()
    server.close()
    least = per_call_ns(lambda: Floor().call(FRAME), count)
    return ours, python, least


def main():
    opening("the cost of one call of a refused snapshot query and of StreamLink.send, beside plain Python doing "
            "the same steps", floor="a call of a Python method that does nothing with the same arguments")
    print(f"{'operation':<16} {'ours':>10} {'plain Python':>14} {'ratio':>7} {'floor':>10}")
    for name, case in (("query refusal", query_refusal), ("StreamLink.send", stream_send)):
        ours, python, least = case()
        print(f"{name:<16} {ours:>7.0f} ns {python:>11.0f} ns {python / ours:>6.2f}x {least:>7.0f} ns")
        note(name, f"{ours:.0f} ns", python / ours, ours / least)
    print("(nanoseconds per call, best of 5)")
    closing()


if __name__ == "__main__":
    main()
