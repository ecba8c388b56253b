"""What the push benchmarks of the quote clients share: a loopback server that writes ready frames, the timed
paths (direct dispatch, a client end to end, a plain-Python reader end to end), the best of several runs and
the printed rows against the floor. A benchmark is a PushBench table and `run()`; this module is not one.
"""

import os
import socket
import threading
import time
from dataclasses import dataclass
from typing import Callable

RUNS = 3  # each figure is the best of this many runs: the machine is shared


def noop(record):
    pass


def best(measure, *args):
    return max(measure(*args) for _ in range(RUNS))


def ready_record_floor(record, values):
    """The floor of a path that builds dataclass `record`: the interpreter's least for the same result, the
    same fields built by the generated constructor from ready `values` and handed to the callback."""
    ready = dataclass(type("Ready" + record.__name__, (), {"__annotations__": dict(record.__annotations__)}))

    def floor(pushes):
        start = time.perf_counter()
        for _ in range(pushes):
            noop(ready(*values))
        return pushes / (time.perf_counter() - start)

    return floor


def direct(handler, frames, pushes):
    """Pushes a second with `frames` fed straight to a message handler."""
    start = time.perf_counter()
    for f in frames:
        handler(f)
    return pushes / (time.perf_counter() - start)


def serve(frames, login_head):
    """A loopback server that writes `frames` to its first client once it logged in; returns its port."""
    listener = socket.create_server(("127.0.0.1", 0))
    data = b"".join(frames)

    def run():
        conn, _ = listener.accept()
        while conn.recv(4096)[:1] != login_head:  # the client's login frame
            pass
        conn.sendall(data)
        time.sleep(30)
        conn.close()

    threading.Thread(target=run, daemon=True).start()
    return listener.getsockname()[1]


class PlainReader:
    """The plain-Python link: reads the socket and cuts frames (a 50-byte header whose bytes 48-49 hold the
    body length, the body, one end byte) for `on_message`."""

    def on_message(self, message):
        raise NotImplementedError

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


def row(label, ours, theirs=None, floor_rate=None):
    """A rate in pushes/s, its cost a push, the plain-Python rate and ratio, and the cost against the floor."""
    ns = 1e9 / ours
    plain = f"{theirs:13,.0f} {ours / theirs:7.1f}" if theirs else f"{'':13} {'':7}"
    against = f" {ns / (1e9 / floor_rate):6.2f}x floor" if floor_rate else ""
    print(f"{label:50} {ours:12,.0f} {ns:8.0f} ns {plain}{against}")


@dataclass(frozen=True)
class PushBench:
    """One client's push benchmark: what differs between the quote clients."""
    title: str
    pushes: int
    frames: Callable[[int, int], list]  # (pushes a frame, pushes) -> the push frames
    last: bytes                         # the frame after the pushes: its callback stops the clock
    client: type
    settings: type                      # the login settings, but for the port
    prefix: str                         # the client's settings prefix ("<prefix>_default_serverport")
    on_push: str                        # the client's callback of each push
    on_last: str                        # the client's callback of the last frame
    login: bytes                        # the client's login frame
    reader: Callable                    # (on_push, on_last=None) -> the plain-Python PlainReader
    floor: Callable[[int], float]       # the rate of the interpreter's least for the same result

    def client_rate(self, frames, pushes):
        """Pushes a second through the client from a loopback server, the frame after them stopping the clock."""
        done = threading.Event()
        settings = self.settings()
        setattr(settings, f"{self.prefix}_default_serverport", serve(frames + [self.last], self.login[:1]))
        client = self.client()
        client._usersettings = settings
        setattr(client, self.on_push, noop)
        setattr(client, self.on_last, lambda record: done.set())
        start = time.perf_counter()
        client.start()
        done.wait(120)
        elapsed = time.perf_counter() - start
        client.close()
        return pushes / elapsed

    def plain_rate(self, frames, pushes):
        """The same through the plain-Python reader."""
        done = threading.Event()
        port = serve(frames + [self.last], self.login[:1])
        start = time.perf_counter()
        sock = socket.create_connection(("127.0.0.1", port))
        sock.sendall(self.login)
        self.reader(noop, lambda record: done.set()).read(sock, done.is_set)
        elapsed = time.perf_counter() - start
        sock.close()
        return pushes / elapsed

    def run(self):
        """Prints the floor, then (a) direct dispatch and (b) end to end beside plain Python, and (c) direct
        dispatch with no callback set (where the time goes: no record is built)."""
        from velmora.core.streamlink import StreamLink

        os.chdir(os.path.join(os.path.dirname(__file__), ".."))
        link = "C++ frame sink" if hasattr(StreamLink, "_set_frame_sink") else "Python on_message"
        lowest = best(self.floor, self.pushes // 4)
        print(f"{self.title} ({self.pushes} pushes, best of {RUNS}, link delivery: {link})")
        print(f"floor (the record from ready values, then the call): {lowest:,.0f}/s, {1e9 / lowest:.0f} ns a push")
        print(f"{'path':50} {'velmora':>12} {'cost':>11} {'plain Python':>13} {'ratio':>7}")
        for per_frame in (1, 20):
            frames = self.frames(per_frame, self.pushes)
            client = self.client()
            setattr(client, self.on_push, noop)
            row(f"(a) direct dispatch, {per_frame} push(es) a frame",
                best(direct, client._streamlink_on_message, frames, self.pushes),
                best(direct, self.reader(noop).on_message, frames, self.pushes), lowest)
        for per_frame in (1, 20):
            frames = self.frames(per_frame, self.pushes)
            row(f"(b) end to end, {per_frame} push(es) a frame", best(self.client_rate, frames, self.pushes),
                best(self.plain_rate, frames, self.pushes), lowest)
        idle = self.client()
        row("(c) direct dispatch, 20 a frame, no callback set",
            best(direct, idle._streamlink_on_message, self.frames(20, self.pushes), self.pushes))
