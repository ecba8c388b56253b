"""Small frames written back to back: how long until the last is whole at the
server, with Nagle's algorithm off (TCP_NODELAY, what every link sets) and on.

The server is another process that reads whole frames, stamps each with the
system's monotonic clock as its last byte arrives and answers each with a small
acknowledgement frame, as an order server acknowledges orders (or, in the
second table, answers nothing, as a quote server takes subscriptions). Each row
gives the p50 of every frame's latency (its write called to it whole at the
server) and of the burst's (the first write to the last frame whole). A burst
of two or ten order-sized frames goes out through a StreamLink's `send` (one whole
frame a call) and, beside it, through a plain-Python socket's `sendall`; with
the option cleared on the same sockets for the "off" rows.
"""

import os
import socket
import sys
import threading
import time

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests")]

from bench_order_desk import OrderServer  # noqa: E402
from report import closing, note, opening  # noqa: E402

from sim.tcpserver import frame  # noqa: E402
from velmora.core.streamlink import StreamLink  # noqa: E402

BURSTS = 400
GAP = 0.002  # seconds between bursts: each burst meets an idle line
ORDER, ACK = 0x30, 0x31
BODY = b"0\x011234567\x01TXFK5\x01B\x01L\x0121000\x011\x01R\x010\x01" * 3  # the size of an order body


def order_frame(seq: int) -> bytes:
    return frame(ORDER, BODY, header=b"123456789" + str(seq).encode().ljust(10))


def set_nodelay(fd: int, on: bool):
    with socket.socket(fileno=os.dup(fd)) as view:  # the same socket: the option is the socket's
        view.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, int(on))


def bursts(server, send, size, seqs):
    """p50 in µs of each frame's latency (its write called to it whole at the server) and of the burst's (the
    first write to the last frame whole)."""
    started = []
    for _ in range(BURSTS):
        frames = [order_frame(next(seqs)) for _ in range(size)]
        times = []
        for f in frames:
            times.append(time.monotonic_ns())
            send(f)
        started += [(f[10:20].decode().strip(), t, times[0], f is frames[-1])
                    for f, t in zip(frames, times, strict=True)]
        time.sleep(GAP)
    time.sleep(0.2)
    arrived = server.stamps()
    each = sorted(arrived[seq] - t for seq, t, _, _ in started if seq in arrived)
    whole = sorted(arrived[seq] - first for seq, _, first, last in started if last and seq in arrived)
    return each[len(each) // 2] / 1000, whole[len(whole) // 2] / 1000


class Drain:
    """Reads and drops the server's acknowledgements of the plain socket."""

    def __init__(self, sock):
        threading.Thread(target=self.run, args=(sock,), daemon=True).start()

    def run(self, sock):
        try:
            while sock.recv(65536):
                pass
        except OSError:
            pass


def table(title, server):
    connected = threading.Event()
    link = StreamLink("127.0.0.1", server.port, None, {bytes([ACK])}, 30, 5,
                      on_connected=connected.set, on_message=lambda message: None)
    link.connect()
    connected.wait(10)
    plain = socket.create_connection(("127.0.0.1", server.port))
    Drain(plain)
    seqs = iter(range(1, 10**9))
    print(f"a burst of small frames ({len(order_frame(1))} bytes) to the last one whole at a server process "
          f"that {title}, {BURSTS} bursts, µs")
    print(f"  {'p50':34} {'TCP_NODELAY on':>22} {'off':>22} {'off / on':>9}")
    for size in (2, 10):
        for name, fd, send in (("StreamLink.send", link.socket.fileno(), link.send),
                               ("plain Python sendall", plain.fileno(), plain.sendall)):
            figures = {}
            for on in (True, False):
                set_nodelay(fd, on)
                bursts(server, send, size, seqs)  # warm up
                figures[on] = bursts(server, send, size, seqs)
            on, off = figures[True], figures[False]
            print(f"  {size:2} frames, {name:<24} each {on[0]:6.1f} burst {on[1]:6.1f}   "
                  f"each {off[0]:6.1f} burst {off[1]:6.1f}   {off[0] / on[0]:5.2f}x {off[1] / on[1]:5.2f}x")
            if send == link.send:
                note(f"{size} frames, StreamLink.send, a server that {title}", f"{on[1]:.1f} µs a burst",
                     off[1] / on[1])
    link.close()
    plain.close()


def main():
    opening("how long a burst of small frames takes to arrive whole at a server process, with Nagle's "
            "algorithm off (TCP_NODELAY, as every link sets it) and on, through StreamLink.send and a plain "
            "Python sendall (no floor here)", ratio="ratio = the time with TCP_NODELAY off / on (bigger = the "
            "option saves more)")
    for title, mode in (("acknowledges each", ("ack",)), ("answers nothing", ())):
        server = OrderServer(*mode)
        table(title, server)
        server.close()
    closing()


if __name__ == "__main__":
    main()
