"""What the push benchmarks of the quote clients share: a loopback server that writes ready frames, the timed
paths (direct dispatch, a client end to end, a plain-Python reader end to end), the best of several runs and
the printed rows. Imported by `bench_*feed.py`; not a benchmark itself.
"""

import socket
import threading
import time

RUNS = 3  # each figure is the best of this many runs: the machine is shared


def noop(record):
    pass


def best(measure, *args):
    return max(measure(*args) for _ in range(RUNS))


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


def client_rate(client, settings, prefix, push, last, frames, login_head, pushes):
    """Pushes a second through `client` (logging in with `settings`) from a loopback server: its callback
    `push` gets each push, `last` the frame after them, which stops the clock."""
    done = threading.Event()
    setattr(settings, f"{prefix}_default_serverport", serve(frames, login_head))
    client._usersettings = settings
    setattr(client, push, noop)
    setattr(client, last, lambda record: done.set())
    start = time.perf_counter()
    client.start()
    done.wait(120)
    elapsed = time.perf_counter() - start
    client.close()
    return pushes / elapsed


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


def plain_rate(make_reader, frames, login, pushes):
    """Pushes a second through a PlainReader from a loopback server; `make_reader(on_last)` builds one whose
    `on_last` the frame after the pushes calls."""
    done = threading.Event()
    port = serve(frames, login[:1])
    start = time.perf_counter()
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall(login)
    make_reader(lambda record: done.set()).read(sock, done.is_set)
    elapsed = time.perf_counter() - start
    sock.close()
    return pushes / elapsed


def header(title, pushes, link, floor_rate):
    print(f"{title} ({pushes} pushes, best of {RUNS}, link delivery: {link})")
    print(f"floor (the record from ready values, then the call): {floor_rate:,.0f}/s, {1e9 / floor_rate:.0f} ns a push")
    print(f"{'path':50} {'velmora':>12} {'cost':>11} {'plain Python':>13} {'ratio':>7}")


def row(label, ours, theirs=None, floor_rate=None):
    """A rate in pushes/s, its cost a push, the plain-Python rate and ratio, and the cost against the floor."""
    ns = 1e9 / ours
    plain = f"{theirs:13,.0f} {ours / theirs:7.1f}" if theirs else f"{'':13} {'':7}"
    against = f" {ns / (1e9 / floor_rate):6.2f}x floor" if floor_rate else ""
    print(f"{label:50} {ours:12,.0f} {ns:8.0f} ns {plain}{against}")
