"""A TCP frame server on 127.0.0.1 for tests of the stream links and their clients.

A frame is a 50-byte header whose bytes 48-49 hold the body length (big-endian),
the body, and one end byte. The quote and order servers of the simulated broker
are built on this server; tests use it directly to script what a link receives
and read back what it sent.

    with FrameServer() as server:                     # 127.0.0.1, a free port
        server.handler = lambda peer, f: ...          # per received frame, on the peer's thread
        ... a client connects to (server.host, server.port) ...
        peer = server.wait_connection()               # the first accepted connection
        peer.send(frame(0x01, b"body"))               # one write
        peer.send(f1, f2, f3)                         # coalesced into one write
        peer.send(f1, f2, chunks=7)                   # the same bytes in writes of 7 bytes
        peer.send(f1, chunks=[10, 30])                # writes of 10, 30, then the rest
        peer.send(frame(0x01, b"ab", length=500))     # malformed: a length past the data
        got = peer.wait_frames(2)                     # [Frame(head, header, body, end, raw), ...]
        peer.arrival_times[0] - peer.accepted_at      # how long after the accept the first frame came
        peer.drop()                                   # close: the client reads end of stream
        peer.reset()                                  # abortive close: the client's read fails
        server.refuse()                               # stop listening: connects are refused
        server.listen()                               # listen again on the same port

The server sends nothing unless a test or its handler does. `silent` stops the
handler (frames are still recorded), as a server that stops answering.
Every wait has a deadline and raises TimeoutError when it passes.
"""

from __future__ import annotations

import contextlib
import socket
import struct
import threading
import time
from dataclasses import dataclass
from typing import Callable, Iterable, Sequence, Union

HEADER_LENGTH = 50
END_LENGTH = 1
LENGTH_AT = 48  # header bytes 48-49: the body length, big-endian


def frame(head: Union[int, bytes], body: bytes = b"", *, header: bytes = b"",
          end: bytes = b"\n", length: int | None = None) -> bytes:
    """One frame: `head`, then `header` padded with blanks to byte 48, the body
    length (or `length`, to announce more or less than the body), `body`, `end`."""
    head = bytes([head]) if isinstance(head, int) else head
    filler = (head + header).ljust(LENGTH_AT, b" ")
    if len(filler) != LENGTH_AT or len(end) != END_LENGTH:
        raise ValueError("a header holds 48 bytes before its length, and the end is one byte")
    announced = len(body) if length is None else length
    return filler + struct.pack(">H", announced) + body + end


@dataclass(frozen=True)
class Frame:
    """One frame as received: its raw bytes and their parts."""

    raw: bytes

    @property
    def head(self) -> bytes:
        return self.raw[:1]

    @property
    def header(self) -> bytes:
        return self.raw[:HEADER_LENGTH]

    @property
    def body(self) -> bytes:
        return self.raw[HEADER_LENGTH:-END_LENGTH]

    @property
    def end(self) -> bytes:
        return self.raw[-END_LENGTH:]


def cut_frames(buffer: bytes) -> tuple[list[Frame], bytes]:
    """The whole frames at the front of `buffer`, and the bytes left after them."""
    frames, at = [], 0
    while len(buffer) - at >= HEADER_LENGTH + END_LENGTH:
        (body_length,) = struct.unpack_from(">H", buffer, at + LENGTH_AT)
        size = HEADER_LENGTH + body_length + END_LENGTH
        if len(buffer) - at < size:
            break
        frames.append(Frame(bytes(buffer[at:at + size])))
        at += size
    return frames, bytes(buffer[at:])


Handler = Callable[["Peer", Frame], None]


class _Waitable:
    """A condition with deadline-bounded waits."""

    def __init__(self) -> None:
        self._cond = threading.Condition()

    def _wait_for(self, ready: Callable[[], object], timeout: float, what: str):
        with self._cond:
            if not self._cond.wait_for(ready, timeout):
                raise TimeoutError(f"no {what} within {timeout} s")
            return ready()

    def _changed(self) -> None:
        with self._cond:
            self._cond.notify_all()


class Peer(_Waitable):
    """One accepted connection: what it received, and the server's side of it."""

    def __init__(self, server: FrameServer, sock: socket.socket) -> None:
        super().__init__()
        self.server = server
        self.address = sock.getpeername()
        self.received = bytearray()      # every byte, as it arrived
        self.frames: list[Frame] = []    # the whole frames among them
        self.accepted_at = time.monotonic()
        self.arrival_times: list[float] = []  # when each of `frames` was read (monotonic seconds)
        self.closed_by_client = False    # the client closed its side
        self._sock = sock
        self._send_lock = threading.Lock()
        self._closing = False
        self._closed_after_client = False
        # Started by the server once the peer is listed, so a handler never
        # answers a frame from a peer that `connections` does not show yet.
        self._reader = threading.Thread(target=self._read, daemon=True)

    def send(self, *data: bytes, chunks: Union[int, Sequence[int], None] = None,
             pause: float = 0.01) -> None:
        """Writes the bytes of `data` joined: in one write, or cut into writes of
        `chunks` bytes (an int: every write; a list: the first writes, then the rest),
        with `pause` seconds between writes so that the client reads them apart."""
        payload = b"".join(data)
        with self._send_lock:
            if self._closed_after_client:  # both sides have ended: there is nobody to write to
                return
            for piece in _pieces(payload, chunks):
                self._sock.sendall(piece)
                if pause and len(piece) < len(payload):
                    time.sleep(pause)

    @property
    def open(self) -> bool:
        """Neither side has closed the connection."""
        return not (self.closed_by_client or self._closing)

    def wait_frames(self, count: int, timeout: float = 5.0) -> list[Frame]:
        """The first `count` frames received, once there are that many."""
        return self._wait_for(lambda: len(self.frames) >= count and self.frames[:count],
                              timeout, f"{count} frames from {self.address}")

    def wait_closed(self, timeout: float = 5.0) -> None:
        """Returns once the client has closed its side of the connection."""
        self._wait_for(lambda: self.closed_by_client, timeout, "close by the client")

    def drop(self) -> None:
        """Closes the connection in order: the client reads the end of the stream."""
        self._close(abort=False)

    def reset(self) -> None:
        """Closes the connection abortively (RST): the client's next read fails."""
        self._close(abort=True)

    def _close(self, abort: bool) -> None:
        with self._send_lock:
            if self._closing:
                return
            self._closing = True
        if abort:  # RST on close; SHUT_RD only wakes our reader, it sends nothing
            self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        with contextlib.suppress(OSError):
            self._sock.shutdown(socket.SHUT_RD if abort else socket.SHUT_RDWR)
        self._reader.join(5)
        self._sock.close()

    def _read(self) -> None:
        pending = b""
        while True:
            try:
                data = self._sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
            frames, pending = cut_frames(pending + data)
            now = time.monotonic()
            with self._cond:
                self.received += data
                self.frames += frames
                self.arrival_times += [now] * len(frames)
                self._cond.notify_all()
            handler = self.server.handler
            try:
                for f in frames:
                    if handler is not None and not self.server.silent:
                        handler(self, f)
            except (BrokenPipeError, ConnectionResetError):
                break  # the client left while its frames were answered: its line is gone
        with self._cond:
            self.closed_by_client = not self._closing
            self._cond.notify_all()
        if self.closed_by_client and self.server.closes_after_client:  # as a server does: it closes too
            with self._send_lock, contextlib.suppress(OSError):
                self._closed_after_client = True
                self._sock.shutdown(socket.SHUT_WR)


def _pieces(payload: bytes, chunks: Union[int, Sequence[int], None]) -> Iterable[bytes]:
    if chunks is None:
        yield payload
        return
    sizes = iter([chunks] * len(payload) if isinstance(chunks, int) else chunks)
    at = 0
    while at < len(payload):
        size = next(sizes, len(payload) - at)
        yield payload[at:at + size]
        at += size


class FrameServer(_Waitable):
    """A listening TCP server on 127.0.0.1 that records every connection it accepts."""

    def __init__(self, handler: Handler | None = None) -> None:
        super().__init__()
        self.host = "127.0.0.1"
        self.port = 0
        self.handler = handler
        self.silent = False
        self.closes_after_client = True  # once a client has closed its side, the server closes its own
        self.connections: list[Peer] = []
        self._listener: socket.socket | None = None
        self._acceptor: threading.Thread | None = None
        self.listen()

    @property
    def address(self) -> tuple[str, int]:
        return self.host, self.port

    def listen(self) -> None:
        """Starts accepting (again, on the same port after `refuse`)."""
        if self._listener is not None:
            return
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((self.host, self.port))
        listener.listen(16)
        self.port = listener.getsockname()[1]
        self._listener = listener
        self._acceptor = threading.Thread(target=self._accept, args=(listener,), daemon=True)
        self._acceptor.start()

    def refuse(self) -> None:
        """Stops listening: connection attempts are refused until `listen`."""
        listener, self._listener = self._listener, None
        if listener is None:
            return
        try:
            listener.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept
        except OSError:
            pass
        listener.close()
        self._acceptor.join(5)

    def wait_connection(self, count: int = 1, timeout: float = 5.0) -> Peer:
        """The `count`-th accepted connection, once it has been accepted."""
        return self._wait_for(lambda: len(self.connections) >= count and self.connections[count - 1],
                              timeout, f"connection #{count}")

    def drop_all(self) -> None:
        with self._cond:  # a peer is listed and its reader started under this lock
            peers = list(self.connections)
        for peer in peers:
            peer.drop()

    def close(self) -> None:
        self.refuse()
        self.drop_all()

    def __enter__(self) -> FrameServer:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _accept(self, listener: socket.socket) -> None:
        while True:
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            peer = Peer(self, sock)
            with self._cond:
                self.connections.append(peer)
                peer._reader.start()
                self._cond.notify_all()
