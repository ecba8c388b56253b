"""Frames per second cut and delivered from a loopback socket, in the same run:

    link -> C++ sink        StreamLink handing batches to a C++ frame sink (no Python per frame)
    link -> on_message      StreamLink calling a Python on_message per frame
    plain Python loop       recv into a bytearray, cut by header bytes 48-49, call per frame

Each case receives the same stream of frames pushed in 1 MiB writes by the frame
server of the test suite; the time runs from the first write to the last frame
delivered.
"""
import socket
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "src"), str(ROOT / "tests"), str(ROOT / "build" / "inplace" / "testmods")]

import _sinktest  # noqa: E402
from report import closing, note, opening  # noqa: E402

from sim.tcpserver import FrameServer, frame  # noqa: E402
from velmora.core.streamlink import StreamLink  # noqa: E402

HEAD = b"1"
CASES = [(100, 300_000), (1000, 100_000)]  # (body bytes, frames)


def push(server, stream):
    peer = server.wait_connection()
    start = time.perf_counter()
    for at in range(0, len(stream), 1 << 20):
        peer.send(stream[at:at + (1 << 20)])
    return start


def wait_for(done, limit=120.0):
    deadline = time.monotonic() + limit
    while not done():
        if time.monotonic() > deadline:
            raise RuntimeError("frames did not all arrive")
        time.sleep(0.0005)
    return time.perf_counter()


def run_link(stream, count, use_sink):
    delivered = [0]

    def on_message(_frame):
        delivered[0] += 1

    connected = threading.Event()
    with FrameServer() as server:
        link = StreamLink(server.host, server.port, None, {HEAD}, on_connected=lambda _: connected.set(),
                          on_message=on_message)
        sink = _sinktest.new_sink(keep=False)
        if use_sink:
            link._set_frame_sink(sink, link.on_message)
            done = lambda: _sinktest.stats(sink)["count"] >= count  # noqa: E731
        else:
            done = lambda: delivered[0] >= count  # noqa: E731
        link.connect()
        connected.wait(10)
        start = push(server, stream)
        end = wait_for(done)
        link.close()
    return count / (end - start)


def run_plain(stream, count):
    delivered = [0]

    def on_message(_frame):
        delivered[0] += 1

    def loop(sock):
        buffer = bytearray()
        while delivered[0] < count:
            data = sock.recv(65536)
            if not data:
                return
            buffer += data
            while len(buffer) >= 51:
                raw_len = 51 + (buffer[48] << 8 | buffer[49])
                if len(buffer) < raw_len:
                    break
                piece = bytes(buffer[:raw_len])
                del buffer[:raw_len]
                if piece[:1] == HEAD:
                    on_message(piece)

    with FrameServer() as server:
        sock = socket.create_connection(server.address)
        reader = threading.Thread(target=loop, args=(sock,))
        reader.start()
        start = push(server, stream)
        end = wait_for(lambda: delivered[0] >= count)
        reader.join()
        sock.close()
    return count / (end - start)


def main():
    opening("frames a second cut and delivered from a loopback socket by a StreamLink, to a C++ frame sink and "
            "to a Python on_message, beside a plain-Python receive loop (no floor here)",
            ratio="ratio = the link's frames a second / plain Python's (bigger = velmora faster)")
    print(f"{'body':>6} {'frames':>8} {'link -> C++ sink':>18} {'link -> on_message':>20} {'plain Python':>14}")
    for body, count in CASES:
        stream = frame(HEAD, b"q" * body) * count
        sink = run_link(stream, count, use_sink=True)
        python = run_link(stream, count, use_sink=False)
        plain = run_plain(stream, count)
        print(f"{body:>6} {count:>8} {sink:>14,.0f} f/s {python:>16,.0f} f/s {plain:>10,.0f} f/s")
        note(f"{body}-byte bodies, link -> C++ sink", f"{sink:,.0f} f/s", sink / plain)
        note(f"{body}-byte bodies, link -> on_message", f"{python:,.0f} f/s", python / plain)
    print("(frames per second, loopback, one run; the sink case makes no Python call per frame)")
    closing()


if __name__ == "__main__":
    main()
