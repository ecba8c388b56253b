"""What the simulated quote and order servers share: a FrameServer that hands each received frame to the
server's `_take` on the connection's own thread, a condition those threads notify, waiting for what a client
sent, writing to every open connection (or to one), and cutting or closing them. Like a real server, each
answers a logged-in client's keep-alive frame (the same frame back), so an idle line stays up, and keeps each
session's subscriptions apart: a connection's registrations last until it unregisters them or goes, and a new
connection starts with none.

    class QuoteServer(SimServer):
        what = "quote server"                 # named when a wait times out
        def _take(self, peer, received): ...  # under `self._changed`, then `notify_all()`
"""

from __future__ import annotations

import contextlib
import threading
import time
from typing import Callable

from sim.tcpserver import Frame, FrameServer, Peer

KEEP_ALIVE_HEADS = (b"\x13", b"\xa3")  # the order and futures quote services; the stock quote service


class SimServer:
    what = "server"

    def __init__(self, userid: str = ""):
        self.userid = userid
        self.logins: list[str] = []          # user ids of accepted login frames
        self.refused: list[bytes] = []       # frames refused: before a login (by a quote server, a second one)
        # (the user a line logged in as, the other user a later frame on it names): a frame of another session
        self.crossed: list[tuple[str, str]] = []
        self._login_of: dict[int, str] = {}  # per logged-in peer: the user id of its login
        self._logged_in: set[int] = set()    # ids of peers that sent a valid login
        self._subscribed: dict[int, dict] = {}  # per logged-in peer: what it registered, by key, in order
        # Re-entrant: a predicate `wait_for` tests under the lock may read state that takes it too.
        self._lock = threading.RLock()
        self._changed = threading.Condition(self._lock)
        self.keep_alives = 0                 # keep-alive frames answered
        self.frames = FrameServer(self._serve)
        self.port = self.frames.port

    @property
    def accepted(self) -> int:
        return len(self.frames.connections)

    def wait_for(self, predicate: Callable[[], object], timeout: float = 5.0):
        """The first true value of `predicate`, tested under the lock whenever the server saw a frame."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while not (result := predicate()):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"the simulated {self.what} did not see what was expected")
                self._changed.wait(min(left, 0.05))
        return result

    def send(self, data: bytes, peer: Peer | None = None) -> None:
        """Writes `data` to `peer`, or to every connection that is still open."""
        for to in [peer] if peer else list(self.frames.connections):
            with contextlib.suppress(OSError):
                to.send(data)

    def sessions(self) -> list[tuple[Peer, list]]:
        """Each open, logged-in connection with what it has registered and not unregistered since."""
        with self._lock:
            return [(peer, list(self._subscribed.get(id(peer), {}).values())) for peer in self.frames.connections
                    if id(peer) in self._logged_in and peer.open]

    def drop(self) -> None:
        """Cut every live connection (the client sees its peer close)."""
        self.frames.drop_all()

    def close(self) -> None:
        self.frames.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    # --- serving, on each connection's own thread
    def _serve(self, peer: Peer, received: Frame) -> None:
        if received.head in KEEP_ALIVE_HEADS and id(peer) in self._logged_in:
            with contextlib.suppress(OSError):
                peer.send(received.raw)
            with self._changed:
                self.keep_alives += 1
                self._changed.notify_all()
        self._take(peer, received)

    def _take(self, peer: Peer, received: Frame) -> None:
        raise NotImplementedError

    def _register(self, peer: Peer, key: object, subscription: object, registering: bool) -> None:
        """Under the lock: a registration (or unregistration) of `key` on the peer's session."""
        live = self._subscribed.setdefault(id(peer), {})
        if registering:
            live.setdefault(key, subscription)
        else:
            live.pop(key, None)

    def _admit(self, peer: Peer, raw: bytes, login: str | None, well_formed: bool = True, names: str = "") -> bool:
        """Under the lock: whether `raw` is a request of a logged-in peer. A login frame (`login` holds its user
        id) is accepted once a peer, when well formed and of `userid` (any without one); other logins, and
        every frame before a login, are refused. `names`: the user id a frame carries, if any."""
        logged_in = id(peer) in self._logged_in
        if login is not None and not logged_in and well_formed and (not self.userid or login == self.userid):
            self._logged_in_as(peer, login)
            return False
        if login is not None or not logged_in:
            self.refused.append(raw)
            return False
        self._names_user(peer, names)
        return True

    def _logged_in_as(self, peer: Peer, login: str) -> None:
        """Under the lock: the peer's login as `login` was accepted."""
        self.logins.append(login)
        self._logged_in.add(id(peer))
        self._login_of[id(peer)] = login

    def _names_user(self, peer: Peer, userid: str) -> None:
        """Under the lock: a frame on a logged-in peer's line names `userid` (blank: none)."""
        if userid and userid != self._login_of.get(id(peer)):
            self.crossed.append((self._login_of.get(id(peer), ""), userid))
