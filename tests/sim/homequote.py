"""The simulated domestic futures quote server, on the TCP frame server.

    with HomeQuoteServer(userid="A123") as server:
        ... client connects to ("127.0.0.1", server.port) ...
        server.wait_for(lambda: server.registrations)
        server.push(trade("TXFG5", price=21857, qty=2))          # one push frame
        server.answer("20", "TXFG5", trade("TXFG5", price=1))     # a snapshot answer
        server.drop()                                             # cut every connection

It checks the login frame (head 0x01, the expected user id) before it takes any
other frame, records every request (`requests`; `registrations` holds the
registrations and unregistrations, `queries` the queries) and what each session
has registered and not unregistered (`sessions()`),
answers snapshot queries with a data reply then an end marker (or the end marker
alone), optionally late or about another product, and pushes frames built from
typed rows. Frames are laid out as the client lays them out: a 50-byte header
(head, 9-digit time, two 9-byte sequence fields, 20-byte user id, 2-byte body
length), the body, the end byte.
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
END = b"\n"
HEAD_LOGIN = b"\x01"
HEAD_ALIVE = b"\x13"
HEAD_QUERY = b"$"
HEAD_REAL = b"#"
HEAD_REG = b" "
HEAD_UNREG = b"!"

# The reply format code that answers each request code.
REPLY_CODES = {"20": "21", "21": "25", "22": "27", "23": "26", "60": "15", "80": "22", "82": "28", "72": "33",
               "X020": "X020", "X021": "X021", "X060": "X060", "X080": "X080"}


def frame(head: bytes, body: bytes = b"", userid: str = "") -> bytes:
    """One quote frame around `body`."""
    clock = time.strftime("%H%M%S").encode() + b"000"
    header = head + clock + b" " * 18 + userid.encode().ljust(20)[:20] + len(body).to_bytes(2, "big")
    return header + body + END


@dataclass
class Row:
    """One package: a format code and its fields."""
    code: str
    fields: list

    def package(self) -> str:
        return self.code + "@".join(str(f) for f in self.fields)


def trade(commodityid, price=0, qty=0, total=0, buys=0, sells=0, time="090000000000", infotime="090000000001",
          details=(), code="21") -> Row:
    fields = [commodityid, infotime, price, qty, total, buys, sells, time]
    if details:
        fields += ["", len(details)] + [v for pair in details for v in pair]
    return Row(code, fields)


def before_trade(commodityid, price=0, qty=0, code="27") -> Row:
    return Row(code, [commodityid, "084500000000", price, qty, 0, 0, 0, "084500000000"])


def high_low(commodityid, high=0, low=0, code="25") -> Row:
    return Row(code, [commodityid, "105141451000", high, low])


def open_price(commodityid, price=0, qty=0, code="26") -> Row:
    return Row(code, [commodityid, "084500060000", price, qty])


def index(kind, value=0, code="15") -> Row:
    return Row(code, [kind, "133325000000", value])


def book(commodityid, bids=(), offers=(), code="22") -> Row:
    """Five (price, qty) levels a side, best first; missing levels are 0."""
    def side(levels):
        levels = list(levels) + [(0, 0)] * (5 - len(levels))
        return [v for level in levels for v in level]
    return Row(code, [commodityid] + side(bids) + side(offers))


def settle(commodityid, settlement=0, code="33") -> Row:
    values = [0] * 22
    values[19] = settlement
    return Row(code, [commodityid] + values)


@dataclass
class Request:
    """A frame the client sent: its head and, for item frames, the body fields."""
    head: bytes
    raw: bytes
    userid: str
    code: str = ""
    kind: str = ""
    productid: str = ""
    x: bool = False       # built by the X-product builder (fields joined by 0x01)
    function: str = ""    # the leading field of an X-product body


def parse(raw: bytes) -> Request:
    head, body = raw[:1], raw[HEADER_LENGTH:-1]
    req = Request(head, raw, raw[28:48].decode().rstrip())
    if body:
        text = body.decode()
        if "\x01" in text:
            req.function, req.code, req.kind, req.productid = text.split("\x01")
            req.x = True
        else:
            req.code, req.kind, req.productid = text[:2].rstrip(), text[2:3], text[3:].rstrip()
    return req


@dataclass
class Answer:
    rows: list                 # data replies sent before the end marker
    delay: float = 0.0         # seconds before the answer goes out
    code: str | None = None    # format code of the end marker (default: the first row's)


class HomeQuoteServer(SimServer):
    what = "quote server"

    def __init__(self, userid: str = ""):
        super().__init__(userid)
        self.requests: list[Request] = []         # every frame after a valid login
        self.answers: dict[tuple[str, str], list[Answer]] = {}
        # Rows for a query nothing was scripted for (none: the end marker alone).
        self.default_answer: Callable[[Request], list[Row]] | None = None

    # --- what the client sent
    @property
    def registrations(self) -> list[Request]:
        return [r for r in self.requests if r.head in (HEAD_REG, HEAD_UNREG)]

    @property
    def queries(self) -> list[Request]:
        return [r for r in self.requests if r.head == HEAD_QUERY]

    def forget(self) -> None:
        with self._lock:
            self.requests.clear()

    # --- scripting
    def answer(self, code: str, productid: str, *rows: Row, delay: float = 0.0, end_code: str | None = None):
        """Queue the answer to the next query of `code` for `productid`: the rows, then the end marker."""
        with self._lock:
            self.answers.setdefault((code, productid), []).append(Answer(list(rows), delay, end_code))

    def push(self, *rows: Row, lead: str = "0", peer: Peer | None = None) -> None:
        """One push frame carrying `rows` as its packages, to `peer` or to every connection."""
        self.send(frame(HEAD_REAL, (lead + "".join("|" + r.package() for r in rows)).encode()), peer)

    # --- serving, on each connection's own thread
    def _take(self, peer: Peer, received: Frame) -> None:
        req = parse(received.raw)
        with self._changed:
            request = self._admit(peer, received.raw, req.userid if req.head == HEAD_LOGIN else None,
                                  names=req.userid)
            if request and req.head != HEAD_ALIVE:
                self.requests.append(req)
                if req.head in (HEAD_REG, HEAD_UNREG):
                    self._register(peer, (req.code, req.kind, req.productid), req, req.head == HEAD_REG)
            self._changed.notify_all()
            answers = self.answers.get((req.code, req.productid)) if request and req.head == HEAD_QUERY else None
            answer = answers.pop(0) if answers else None
        if request and req.head == HEAD_QUERY:
            threading.Thread(target=self._answer, args=(peer, req, answer), daemon=True).start()

    def _answer(self, peer: Peer, req: Request, answer: Answer | None) -> None:
        if answer and answer.delay:
            time.sleep(answer.delay)
        rows = answer.rows if answer else (self.default_answer(req) if self.default_answer else [])
        end_code = (answer and answer.code) or (rows[0].code if rows else REPLY_CODES.get(req.code, req.code))
        replies = [frame(HEAD_QUERY, row.package().encode()) for row in rows]
        with contextlib.suppress(OSError):
            peer.send(*replies, frame(HEAD_QUERY, end_code.encode()))
