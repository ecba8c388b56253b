"""The simulated stock quote server, on the TCP frame server.

    with StockQuoteServer(userid="A123") as server:
        ... client connects to ("127.0.0.1", server.port) ...
        server.wait_for(lambda: server.registrations)
        server.push(package("6", TICK))                             # one push frame
        server.answer(DATA06, "2330", package("6", TICK))           # the answer to the next query
        server.answer(DATA06, "2330", package("6", other), delay=1)  # late, or about another code
        server.drop()                                               # cut every connection

Stock frames have a 50-byte header (head, 9-digit time, two 9-byte sequence
fields, 18-byte user id, transcode, order source, 2-byte body length), a body
and the end byte 0xAA. Request bodies are the transcode byte, two blanks and
the code padded to 20; reply (0xA7) and push (0xA8) bodies are Big5 packages
separated by "|", each its format code and columns separated by U+0001.

The server checks the login frame (head 0xA1, the expected user id, end byte
0xAA) before it takes any other frame, records every request by head,
transcode and code, answers queries with the rows scripted for them (or with
`default_answer`), pushes packages and drops the line on demand.
"""

from __future__ import annotations

import contextlib
import threading
import time
from dataclasses import dataclass
from typing import Callable

from sim.simserver import SimServer
from sim.tcpserver import Frame, Peer

HEADER_LENGTH = 50
END = b"\xaa"
HEAD_LOGIN, HEAD_ALIVE, HEAD_REG, HEAD_UNREG = b"\xa1", b"\xa3", b"\xa4", b"\xa5"
HEAD_QUERY, HEAD_REPLY, HEAD_REAL = b"\xa6", b"\xa7", b"\xa8"
SEPARATOR = "\x01"

# Request codes (transcodes); the reply format text is each code in decimal.
DATA01, DATA03, DATA06, DATA10, DATA12 = 0x01, 0x03, 0x06, 0x0A, 0x0C
OTC_DATA01, OTC_DATA03, OTC_DATA06, OTC_DATA11, OTC_DATA12 = 0x16, 0x18, 0x1B, 0x20, 0x21

# Sample columns (after the format code) of each kind of package.
BASE = ["2330", "台積電    ", "24", "  ", "0", "1055.0000", "1160.0000", "950.0000", " ", "0", " ", "A",
        " ", " ", "0", " ", "1000", "   "]
TICK = ["2330", "133000000000", "0", "0", "2334", "1035.0", "12",
        "1035.0", "100", "1030.0", "200", "1025.0", "300", "1020.0", "400", "1015.0", "500",
        "1040.0", "110", "1045.0", "210", "1050.0", "310", "1055.0", "410", "1060.0", "510"]
OPEN_CLOSE = ["2330", "1030.0", "1050.0", "1020.0", "1035.0", "23456", "999999999999"]
INDEX = ["IX0001", "999999", "22003.5"]


def with_code(columns: list, code: str) -> list:
    """The same columns about another stock or index."""
    return [code, *columns[1:]]


# The sample columns answering each query code.
SNAPSHOTS = {DATA01: BASE, OTC_DATA01: BASE, DATA06: TICK, OTC_DATA06: TICK, DATA12: OPEN_CLOSE,
             OTC_DATA11: OPEN_CLOSE, DATA10: INDEX, OTC_DATA12: INDEX}


def package(format_code: str, columns: list) -> str:
    """One package: the format code, then the columns."""
    return SEPARATOR.join([format_code, *map(str, columns)])


def frame(head: bytes, body: bytes = b"", userid: str = "", end: bytes = END) -> bytes:
    """One stock quote frame around `body`."""
    clock = time.strftime("%H%M%S").encode() + b"000"
    header = head + clock + b" " * 18 + userid.encode().ljust(18)[:18] + b"  " + len(body).to_bytes(2, "big")
    return header + body + end


def body(*packages: str) -> bytes:
    """The Big5 body that carries `packages`."""
    return "|".join(packages).encode("big5")


def stock_snapshot(request: Request) -> list[str]:
    """The answer of a market that knows every code: the sample columns of the query's kind."""
    columns = SNAPSHOTS.get(request.transcode)
    return [package(str(request.transcode), with_code(columns, request.code))] if columns else []


def stock_tick(transcode: int, code: str, price: float, volume: int) -> str | None:
    """The package a registration (or a query) of `transcode` gets while `code` stands at `price`, `volume`
    traded so far: a trade, or an index value; None for other kinds."""
    if transcode in (DATA06, OTC_DATA06):
        row = with_code(TICK, code)
        row[4:7] = [str(volume), f"{price:.1f}", "1"]
        return package(str(transcode), row)
    if transcode in (DATA10, OTC_DATA12):
        return package(str(transcode), [code, time.strftime("%H%M%S"), f"{price:.2f}"])
    return None


@dataclass
class Request:
    """A frame the client sent: its head and, for request frames, transcode and code."""
    head: bytes
    raw: bytes
    userid: str
    transcode: int | None = None
    code: str = ""

    @property
    def key(self) -> tuple[bytes, int | None, str]:
        return self.head, self.transcode, self.code


def parse(raw: bytes) -> Request:
    req = Request(raw[:1], raw, raw[28:46].decode(errors="replace").rstrip())
    data = raw[HEADER_LENGTH:-1]
    if data:
        req.transcode, req.code = data[0], data[3:].decode(errors="replace").rstrip()
    return req


@dataclass
class Answer:
    packages: list[str]
    delay: float = 0.0


class StockQuoteServer(SimServer):
    what = "stock quote server"

    def __init__(self, userid: str = ""):
        super().__init__(userid)
        self.requests: list[Request] = []         # every frame after a valid login, alive frames aside
        self.answers: dict[tuple[int, str], list[Answer]] = {}
        # Packages for a query nothing was scripted for (none: no answer at all).
        self.default_answer: Callable[[Request], list[str]] | None = None

    # --- what the client sent
    @property
    def registrations(self) -> list[Request]:
        with self._lock:
            return [r for r in self.requests if r.head in (HEAD_REG, HEAD_UNREG)]

    @property
    def queries(self) -> list[Request]:
        with self._lock:
            return [r for r in self.requests if r.head == HEAD_QUERY]

    def registered(self) -> list[tuple[int, str]]:
        """(transcode, code) pairs registered and not withdrawn, in order of registration."""
        live: list[tuple[int, str]] = []
        for r in self.registrations:
            pair = (r.transcode, r.code)
            if r.head == HEAD_REG and pair not in live:
                live.append(pair)
            elif r.head == HEAD_UNREG and pair in live:
                live.remove(pair)
        return live

    def forget(self) -> None:
        with self._lock:
            self.requests.clear()

    # --- scripting
    def answer(self, transcode: int, code: str, *packages: str, delay: float = 0.0) -> None:
        """Queue the answer to the next query of `transcode` for `code`: one reply frame of `packages`."""
        with self._lock:
            self.answers.setdefault((transcode, code), []).append(Answer(list(packages), delay))

    def push(self, *packages: str, peer: Peer | None = None) -> None:
        """One push frame carrying `packages`, to `peer` or to every connection."""
        self.send(frame(HEAD_REAL, body(*packages)), peer)

    def reply(self, *packages: str) -> None:
        """One reply frame that answers no query in particular."""
        self.send(frame(HEAD_REPLY, body(*packages)))

    # --- serving, on each connection's own thread
    def _take(self, peer: Peer, received: Frame) -> None:
        req = parse(received.raw)
        answer = None
        with self._changed:
            login = req.userid if req.head == HEAD_LOGIN else None
            request = self._admit(peer, received.raw, login, well_formed=received.end == END and not received.body,
                                  names=req.userid)
            if request and req.head != HEAD_ALIVE:
                self.requests.append(req)
                if req.head in (HEAD_REG, HEAD_UNREG):
                    self._register(peer, (req.transcode, req.code), (req.transcode, req.code), req.head == HEAD_REG)
                if req.head == HEAD_QUERY:
                    answers = self.answers.get((req.transcode, req.code))
                    answer = answers.pop(0) if answers else None
            self._changed.notify_all()
        if request and req.head == HEAD_QUERY:
            threading.Thread(target=self._answer, args=(peer, req, answer), daemon=True).start()

    def _answer(self, peer: Peer, req: Request, answer: Answer | None) -> None:
        if answer and answer.delay:
            time.sleep(answer.delay)
        packages = answer.packages if answer else (self.default_answer(req) if self.default_answer else [])
        if packages:
            with contextlib.suppress(OSError):
                peer.send(frame(HEAD_REPLY, body(*packages)))
