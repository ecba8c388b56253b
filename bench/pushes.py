"""What the push benchmarks of the quote clients share: a loopback server that writes ready frames, the timed
paths (direct dispatch, a client end to end, a plain-Python reader end to end), the best of several runs and
the printed rows against the floor. A benchmark is a PushBench table and `run()`; this module is not one.

With `--instructions`, a benchmark counts instead the instructions a lively push costs by direct dispatch and
what the floor costs for the same record (callgrind, each the difference to a run that makes no push), which
the wall clock of a shared machine cannot tell apart reliably.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from typing import Callable

from report import note, opening

RUNS = 3  # each figure is the best of this many runs: the machine is shared


def noop(record):
    pass


def best(measure, *args):
    return max(measure(*args) for _ in range(RUNS))


def record_floors(sample):
    """The floor of a path that delivers records like `sample`: the interpreter's least for the same result,
    the record of the same class and values built in C++ (tests/native/modules/_pushfloor.cpp) and handed to
    a no-op callback. Returns {way: rate of `pushes`}: the cheapest public store, and the inline store where
    this interpreter has it."""
    import _pushfloor

    ways = {"public stores": False}
    if _pushfloor.inline_enabled:
        ways["inline stores"] = True
    return {way: (lambda pushes, inline=inline: _pushfloor.pushes_per_second(sample, noop, pushes, inline))
            for way, inline in ways.items()}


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
        pending = b""
        while not stop():
            data = sock.recv(1 << 16)
            if not data:
                return
            # Frames are cut at an offset: cutting each off the front would copy the rest of the buffer every time.
            buffer, start = pending + data, 0
            while len(buffer) - start >= 50:
                size = 51 + int.from_bytes(buffer[start + 48:start + 50], "big")
                if len(buffer) - start < size:
                    break
                self.on_message(buffer[start:start + size])
                start += size
            pending = buffer[start:]


def row(label, ours, theirs=None, floor_rate=None, summary=False):
    """A rate in pushes/s, its cost a push, the plain-Python rate and ratio, and the cost against the floor;
    with `summary`, also a row of the closing summary."""
    ns = 1e9 / ours
    ratio = ours / theirs if theirs else None
    over_floor = ns / (1e9 / floor_rate) if floor_rate else None
    if summary:
        note(label, f"{ours:,.0f}/s", ratio, over_floor)
    plain = f"{theirs:13,.0f} {ratio:7.1f}" if theirs else f"{'':13} {'':7}"
    against = f" {over_floor:6.2f}x floor" if floor_rate else ""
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
    lively: Callable[[int, int], list]  # (pushes a frame, pushes) -> frames whose times, prices and totals
                                        # change every push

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

    def sample(self):
        """A record of the pushes, as the client delivers it."""
        client, records = self.client(), []
        setattr(client, self.on_push, records.append)
        client._streamlink_on_message(self.frames(1, 1)[0])
        return records[0]

    def count(self, what, pushes):
        """What `--instructions` counts, in a process of its own: `pushes` lively pushes by direct dispatch (20 a
        frame), as many records of the floor, or neither (`what` is "dispatch", "floor" or "none"). Everything
        else is done alike in every case, so it falls out of the difference."""
        import _pushfloor

        frames, client, sample = self.lively(20, pushes), self.client(), self.sample()
        setattr(client, self.on_push, noop)
        for f in frames[:5]:  # what a first push learns
            client._streamlink_on_message(f)
        _pushfloor.pushes_per_second(sample, noop, 100, _pushfloor.inline_enabled)
        if what == "dispatch":
            for f in frames:
                client._streamlink_on_message(f)
        elif what == "floor":
            _pushfloor.pushes_per_second(sample, noop, pushes, _pushfloor.inline_enabled)

    def instructions(self, pushes=20_000):
        """Prints the instructions a lively push costs by direct dispatch and the floor's, and their ratio."""
        if not shutil.which("valgrind"):
            print("instructions a push: valgrind is not installed")
            return
        env = dict(os.environ, PYTHONHASHSEED="0")  # the same dicts in every run

        def start(what):
            command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable,
                       sys.argv[0], "--count", what, str(pushes)]
            return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

        runs = {what: start(what) for what in ("none", "dispatch", "floor")}
        collected = {what: int(re.search(r"Collected : (\d+)", run.communicate()[1]).group(1))
                     for what, run in runs.items()}
        ours, floor = ((collected[what] - collected["none"]) / pushes for what in ("dispatch", "floor"))
        print(f"{self.title}: instructions a lively push (direct dispatch, 20 a frame): {ours:,.0f}, "
              f"floor {floor:,.0f}, {ours / floor:.3f}x floor")

    def run(self):
        """Prints the floors, then (a) direct dispatch and (b) end to end of repeated rows and of a lively stream
        (20 a frame), and (c) direct dispatch with no callback set (where the time goes: no record is built); every
        row beside plain Python doing the same, with the ratio and the cost a push against the floor. With
        `--instructions` (or `--count`, its own child runs) it does that instead and exits."""
        if "--count" in sys.argv:
            at = sys.argv.index("--count")
            self.count(sys.argv[at + 1], int(sys.argv[at + 2]))
            raise SystemExit(0)
        if "--instructions" in sys.argv:
            self.instructions()
            raise SystemExit(0)
        from velmora.core.streamlink import StreamLink

        os.chdir(os.path.join(os.path.dirname(__file__), ".."))
        opening(f"{self.title}, beside a plain-Python reader doing the same (socket read, cut, decode, split, "
                "records, call)", floor="the same record built in C++ from ready values and handed to a no-op "
                "callback, the interpreter's least a push", lively=True)
        link = "C++ frame sink" if hasattr(StreamLink, "_set_frame_sink") else "Python on_message"
        print(f"{self.title} ({self.pushes} pushes, best of {RUNS}, link delivery: {link})")
        floors = {way: best(rate, self.pushes // 4) for way, rate in record_floors(self.sample()).items()}
        for way, rate in floors.items():
            print(f"floor (the same record, {way}, then the call): {rate:,.0f}/s, {1e9 / rate:.0f} ns a push")
        lowest = max(floors.values())
        print(f"{'path':50} {'velmora':>12} {'cost':>11} {'plain Python':>13} {'ratio':>7} {'cost/floor':>13}")
        streams = [(", 1 a frame", self.frames(1, self.pushes)),
                   (", 20 a frame", self.frames(20, self.pushes)),
                   (", lively, 20 a frame", self.lively(20, self.pushes))]
        for stream, frames in streams:
            client = self.client()
            setattr(client, self.on_push, noop)
            row(f"(a) direct dispatch{stream}", best(direct, client._streamlink_on_message, frames, self.pushes),
                best(direct, self.reader(noop).on_message, frames, self.pushes), lowest)
        for stream, frames in streams:
            row(f"(b) end to end{stream}", best(self.client_rate, frames, self.pushes),
                best(self.plain_rate, frames, self.pushes), lowest, summary=True)
        idle, frames = self.client(), self.frames(20, self.pushes)
        row("(c) direct dispatch, 20 a frame, no callback set", best(direct, idle._streamlink_on_message, frames,
            self.pushes), best(direct, self.reader(None).on_message, frames, self.pushes), lowest)
