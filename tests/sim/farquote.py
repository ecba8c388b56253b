"""The simulated foreign futures quote server, on the TCP frame server.

    nq = Contract("CME", "NQ", "202509")                      # cp "F", empty strike
    with FarQuoteServer(userid="A123") as server:
        ... client connects to ("127.0.0.1", server.port) ...
        server.wait_for(lambda: server.registered)
        server.push(nq, trade(33017, 21857.75, 1))            # one push frame, one package
        server.answer(nq, trade(1, 2, 3), bid((5, 1)))        # the answer to the next query of nq
        server.answer(nq, trade(1, 2, 3), about=es)           # ... about another contract
        server.answer(nq, trade(1, 2, 3), delay=0.5)          # ... late
        server.answer(nq, trade(1, 2, 3), drop=True)          # ... cut: the line drops before its end mark
        server.answer(nq, lost=True)                          # ... never: the query hears nothing at all
        server.answer(nq, trade(1, 2, 3), stray=package(es, trade(9, 9, 9)))  # ... after a reply nobody asked for
        server.drop()                                         # cut every connection

It checks the login frame (head 0x01, the expected user id) before it takes any
other frame and records every request. Registrations (head "P"), unregistrations
("Q") and snapshot queries ("S") carry the body "PT", exchange, symbol, ym, cp
and strike joined by 0x01. A query is answered on head "S" with one frame of
items (one package: the contract field, then the items, separated by "@"; the
values of each joined by U+0001) and one frame with the end mark (a package
whose detail begins with "0"). Pushes go out on head "R" and end with the
package "PT" that only the end byte follows.
"""

from __future__ import annotations

import contextlib
import queue
import threading
import time
from dataclasses import dataclass, field
from typing import Callable

from sim.homequote import HEAD_ALIVE, HEAD_LOGIN, HEADER_LENGTH, HomeQuoteServer, frame
from sim.tcpserver import Frame, Peer

HEAD_REG = b"P"
HEAD_UNREG = b"Q"
HEAD_QUERY = b"S"
HEAD_REAL = b"R"
SPLIT = "\x01"


@dataclass(frozen=True)
class Contract:
    """A foreign contract as the server names it (cp before strike, as callers pass them)."""
    exchange: str
    symbol: str
    ym: str
    cp: str = "F"
    strike: str = ""
    denominator: str = "1"
    multiply: str = "1"

    @property
    def key(self) -> tuple[str, str, str, str, str]:
        return (self.exchange, self.symbol, self.ym, self.cp, self.strike)

    def field(self) -> str:
        """The contract field of a package: strike before cp."""
        return SPLIT.join([self.exchange, self.symbol, self.ym, self.strike, self.cp, self.denominator,
                           self.multiply])


@dataclass
class Item:
    """One quote item: its kind code and values."""
    kind: str
    values: list = field(default_factory=list)

    def text(self) -> str:
        return SPLIT.join([self.kind, *map(str, self.values)])


def trade(total=0, price=0, volume=0, time="141835084") -> Item:
    return Item("P1", [total, price, volume, time])


def _levels(levels) -> list:
    levels = list(levels) + [(0, 0)] * (10 - len(levels))
    return [v for level in levels for v in level]


def bid(*levels) -> Item:
    """Up to ten (price, volume) levels, best first."""
    return Item("P2", _levels(levels))


def offer(*levels) -> Item:
    return Item("P3", _levels(levels))


def implied(bid_price=0, bid_volume=0, offer_price=0, offer_volume=0) -> Item:
    return Item("P4", [bid_price, bid_volume, offer_price, offer_volume])


def high_low(high=0, low=0) -> Item:
    return Item("P5", [high, low])


def open_close(opening=0, closing=0) -> Item:
    return Item("P6", [opening, closing])


def settle(current=0, new=0) -> Item:
    return Item("P7", [current, new])


def package(contract: Contract, *items: Item, code: str = "PT") -> str:
    return code + "@".join([contract.field(), *(i.text() for i in items)])


END_MARK = "PT0"
PUSH_END = "PT"  # followed only by the end byte


@dataclass
class Request:
    """A frame the client sent after its login."""
    head: bytes
    raw: bytes
    userid: str
    function: str = ""
    contract: Contract | None = None


def parse(raw: bytes) -> Request:
    head, body = raw[:1], raw[HEADER_LENGTH:-1]
    req = Request(head, raw, raw[28:48].decode().rstrip())
    values = body.decode().split(SPLIT) if body else []
    if len(values) == 6:
        req.function = values[0]
        req.contract = Contract(*values[1:])
    return req


@dataclass
class Answer:
    items: list[Item]
    about: Contract | None = None   # the contract the reply names (default: the one asked about)
    delay: float = 0.0              # seconds before the answer goes out
    drop: bool = False              # the line drops after the items, before the end mark
    lost: bool = False              # nothing goes out: the server never answers
    stray: str | None = None        # a package no query asked for, replied just before


class FarQuoteServer(HomeQuoteServer):
    def __init__(self, userid: str = ""):
        super().__init__(userid)
        self.answers: dict[tuple, list[Answer]] = {}
        # Items for a query nothing was scripted for (none: the end mark alone).
        self.default_answer: Callable[[Request], list[Item]] | None = None
        self._answer_queues: dict[int, queue.Queue] = {}
        self._stopped = threading.Event()

    # --- what the client sent
    @property
    def registrations(self) -> list[Request]:
        return [r for r in self.requests if r.head in (HEAD_REG, HEAD_UNREG)]

    @property
    def queries(self) -> list[Request]:
        return [r for r in self.requests if r.head == HEAD_QUERY]

    @property
    def registered(self) -> list[Contract]:
        """The contracts registered and not unregistered since, in first-registration order."""
        live: dict[tuple, Contract] = {}
        for r in self.registrations:
            if r.head == HEAD_REG:
                live.setdefault(r.contract.key, r.contract)
            else:
                live.pop(r.contract.key, None)
        return list(live.values())

    # --- scripting
    def answer(self, contract: Contract, *items: Item, about: Contract | None = None, delay: float = 0.0,
               drop: bool = False, lost: bool = False, stray: str | None = None) -> None:
        """Queue the answer to the next query of `contract`: the items, then the end mark."""
        with self._lock:
            self.answers.setdefault(contract.key, []).append(Answer(list(items), about, delay, drop, lost, stray))

    def push(self, contract: Contract, *items: Item, lead: str = "0", peer: Peer | None = None) -> None:
        """One push frame: one package of `contract` with `items`, then the push end (to `peer` or to all)."""
        self.push_packages(package(contract, *items), lead=lead, peer=peer)

    def push_packages(self, *packages: str, lead: str = "0", peer: Peer | None = None) -> None:
        self.send(frame(HEAD_REAL, "|".join([lead, *packages, PUSH_END]).encode()), peer)

    def reply(self, *packages: str, lead: str = "0") -> None:
        """One reply frame (head "S") with `packages`, to every connection."""
        self.send(frame(HEAD_QUERY, "|".join([lead, *packages]).encode()))

    def close(self) -> None:
        self._stopped.set()
        super().close()

    # --- serving, on each connection's own thread
    def _take(self, peer: Peer, received: Frame) -> None:
        req = parse(received.raw)
        answer = None
        with self._changed:
            if self._admit(peer, received.raw, req.userid if req.head == HEAD_LOGIN else None, names=req.userid) \
                    and req.head != HEAD_ALIVE:
                self.requests.append(req)
                if req.head in (HEAD_REG, HEAD_UNREG) and req.contract:
                    self._register(peer, req.contract.key, req.contract, req.head == HEAD_REG)
                if req.head == HEAD_QUERY and req.contract:
                    scripted = self.answers.get(req.contract.key)
                    answer = scripted.pop(0) if scripted else Answer(self._default_items(req))
            self._changed.notify_all()
        if answer:
            self._answerer(peer).put((req, answer))

    def _answerer(self, peer: Peer) -> queue.Queue:
        """The peer's answers go out in request order, as a server answers them on one connection."""
        with self._lock:
            pending = self._answer_queues.get(id(peer))
            if pending is None:
                pending = self._answer_queues[id(peer)] = queue.Queue()
                threading.Thread(target=self._answer_in_order, args=(peer, pending), daemon=True).start()
        return pending

    def _answer_in_order(self, peer: Peer, pending: queue.Queue) -> None:
        while not self._stopped.is_set():
            with contextlib.suppress(queue.Empty):
                self._answer(peer, *pending.get(timeout=0.1))

    def _default_items(self, req: Request) -> list[Item]:
        return self.default_answer(req) if self.default_answer else []

    def _answer(self, peer: Peer, req: Request, answer: Answer) -> None:
        if answer.lost:
            return
        if answer.delay:
            time.sleep(answer.delay)
        frames = []
        if answer.stray:
            frames.append(frame(HEAD_QUERY, ("0|" + answer.stray + "|" + END_MARK).encode()))
        if answer.items:
            frames.append(frame(HEAD_QUERY, ("0|" + package(answer.about or req.contract, *answer.items)).encode()))
        with contextlib.suppress(OSError):
            if answer.drop:
                peer.send(*frames)
                peer.drop()
                return
            peer.send(*frames, frame(HEAD_QUERY, ("0|" + END_MARK).encode()))
