"""The simulated domestic order server, on the TCP frame server; the foreign one
(sim.farorder) is the same server with the foreign protocol table.

    with HomeOrderServer(userid="A123") as server:
        ... client connects to ("127.0.0.1", server.port) ...
        server.wait_for(lambda: server.subscriptions)          # SU1 per account
        order = server.wait_order()                            # the first order request
        server.reply(order)                                    # "委託成功", a new order number
        server.fill(order, qty=1, price=21000.0)               # a partial fill
        server.error(order, code="E001", message="拒絕")       # an error answer (function 200)
        server.drop()                                          # cut every connection
        server.replay_day()                                    # every reply and fill sent so far, again

It checks the login frame (head 0x01, the transformed user id) before it takes
any other frame and answers it with the connect acknowledgement, whose seq field
opens with a five-character prefix per connection. Order requests are decoded
(transform, UTF-8 fields each ended by 0x01) into `orders`; with `sign` set their
PKCS#7 signature is verified (openssl) against the signed text of their fields,
and a request that fails is answered with the error "ERR3" instead. Replies and
fills are Big5 bodies sent with encode "1" (transformed) or "0"; a character that
Big5 lacks is written as the broker's code page (CP950) writes it, and a value
given as bytes goes into the body as it is. `auto` answers
every new order by itself: "ack" with an acknowledgement, "fill" with an
acknowledgement and a full fill; change requests are acknowledged too. A
callable `auto` (a sim.market.Exchange's `take`) is handed every request instead.
"""

from __future__ import annotations

import codecs
import itertools
import struct
import threading
import time
from dataclasses import dataclass, field
from typing import Callable

from sim.simserver import SimServer
from sim.tcpserver import Frame, Peer
from sim.webapi import verify_pkcs7

HEADER_LENGTH = 50
HEAD_LOGIN, HEAD_CONNECTED, HEAD_ALIVE, HEAD_MSG = b"\x01", b"\x02", b"\x13", b"0"
END = b"\n"


# What Big5 lacks, in the broker's code page: the euro sign, 碁 and their like.
codecs.register_error("sim-cp950", lambda error: (error.object[error.start:error.end].encode("cp950"), error.end))


def broker_text(value: str | bytes) -> bytes:
    """One body field as the broker writes it."""
    return value if isinstance(value, bytes) else str(value).encode("big5", "sim-cp950")


def shift_left(frame: bytes) -> bytes:
    """The frame transform: every body byte rotated left by one bit."""
    body = bytes(((b << 1) | (b >> 7)) & 0xFF for b in frame[HEADER_LENGTH:-1])
    return frame[:HEADER_LENGTH] + body + frame[-1:]


def shift_right(frame: bytes) -> bytes:
    body = bytes(((b >> 1) | (b << 7)) & 0xFF for b in frame[HEADER_LENGTH:-1])
    return frame[:HEADER_LENGTH] + body + frame[-1:]


def service_frame(head: bytes, body: bytes = b"", *, seq: str = "", function: str = "",
                  return_code: str = "0", encode: str = "1") -> bytes:
    """One order-service frame as the server sends it (transformed when encode is "1")."""
    header = (head + time.strftime("%H%M%S").encode() + b"000" + seq.encode().ljust(10)[:10]
              + function.encode().ljust(3) + b"API" + return_code.encode().ljust(7)[:7]
              + encode.encode() + b" " * 14 + struct.pack(">H", len(body)))
    raw = header + body + END
    return shift_left(raw) if encode == "1" else raw


@dataclass(frozen=True)
class Protocol:
    """What differs between the domestic and the foreign order service."""
    order_function: str
    reply_function: str
    match_function: str
    request_fields: tuple[str, ...]
    reply_fields: tuple[str, ...]
    match_fields: tuple[str, ...]


HOME = Protocol(
    order_function="200", reply_function="300", match_function="301",
    request_fields=("exectype", "orderno", "productkind", "brokerid", "investoracno", "subact", "productid", "bs",
                    "ordertype", "price", "orderqty", "ordercondition", "opencloseflag", "ae", "odrsrc", "odrmedia",
                    "order_src", "infor_src", "device", "flowgroup", "tradedate", "ip", "id", "oridata", "signdata",
                    "note", "op", "aeflag", "loginid"),
    reply_fields=("tradeseq", "networkid", "orinetworkid", "exectype", "ordertime", "orderno", "productkind",
                  "brokerid", "investoracno", "subact", "productid", "bs", "ordertype", "price", "orderqty",
                  "ordercondition", "opencloseflag", "befsqty", "leavesqty", "statuscode", "orderstatus",
                  "ordernoserialno", "orderreplyserialno", "ae", "odrsrc", "odrmedia", "order_src", "flowgroup",
                  "tradedate", "acccountdate", "note", "op", "aeflag", "loginid", "sourcecode", "oriseq"),
    match_fields=("tradeseq", "networkid", "orinetworkid", "exectype", "matchtime", "orderno", "productkind",
                  "brokerid", "investoracno", "subact", "productid", "bs", "matchprice", "matchqty",
                  "opencloseflag", "befsqty", "leavesqty", "cumqty", "execid", "ae", "productid1", "bs1",
                  "matchprice1", "matchqty1", "productid2", "bs2", "matchprice2", "matchqty2", "cuttype",
                  "flowgroup", "tradedate", "accountdate"),
)


@dataclass
class OrderRequest:
    """One order request (new, change or cancel) as the server decoded it."""
    seq: str
    fields: dict
    raw: bytes
    signature_ok: bool | None = None   # None: not checked
    orderno: str = ""                  # given by the server's acknowledgement
    filled: int = 0
    state: dict = field(default_factory=dict)

    def __getitem__(self, name: str) -> str:
        return self.fields[name]


def signed_text(protocol: Protocol, fields: dict) -> str:
    return "".join(fields[f] + " " for f in protocol.request_fields if f not in ("oridata", "signdata"))


class OrderServer(SimServer):
    what = "order server"

    def __init__(self, protocol: Protocol = HOME, userid: str = "", *, sign: bool = False,
                 auto: str | Callable[[OrderRequest], None] | None = None, encode: str = "1"):
        super().__init__(userid)
        self.protocol = protocol
        self.sign = sign
        self.auto = auto
        self.encode = encode
        self.subscriptions: list[tuple[str, str, str]] = []  # (company, actno, seq)
        self.orders: list[OrderRequest] = []
        self.unparsed: list[bytes] = []                      # order frames that did not decode
        self.errors: list[tuple[str, str, str | bytes]] = []         # error answers sent: (seq, return code, message)
        self.on_order: Callable[[OrderRequest], None] | None = None
        self._prefixes = (f"P{n:04d}" for n in itertools.count(1))
        self._ordernos = (f"N{n:04d}" for n in itertools.count(1))
        self._execids = (f"X{n:05d}" for n in itertools.count(1))
        self._serials = (str(n) for n in itertools.count(1))
        self.day: list[bytes] = []                           # the replies and fills sent, in order

    # --- waiting
    def wait_order(self, count: int = 1, timeout: float = 5.0) -> OrderRequest:
        """The `count`-th order request, once it has arrived."""
        return self.wait_for(lambda: len(self.orders) >= count and self.orders[count - 1], timeout)

    # --- answers
    def reply(self, order: OrderRequest, encode: str | None = None, header_seq: str | None = None,
              **values) -> None:
        """An order reply for `order`: its acknowledgement unless `values` say otherwise; under
        `header_seq` in the frame header instead of the request's (a change made elsewhere: "")."""
        if not order.orderno:
            order.orderno = order["orderno"] or next(self._ordernos)
        fields = {name: order.fields.get(name, "") for name in self.protocol.reply_fields}
        qty = int(order.fields.get("orderqty") or 0)
        serial = next(self._serials)  # the server's own number for the reply
        fields.update(tradeseq=serial, networkid=order.orderno, orinetworkid=order.orderno,
                      exectype=order["exectype"], ordertime=time.strftime("%H%M%S"), orderno=order.orderno,
                      befsqty=0, leavesqty=qty - order.filled, cumqty=order.filled, statuscode="0000",
                      orderstatus="委託成功", ordernoserialno="1", orderreplyserialno=serial,
                      oriseq=order.seq, sourcecode="", acccountdate="", pricebase=0)
        fields.update(values)
        self._send_body(self.protocol.reply_function, order.seq if header_seq is None else header_seq, fields,
                        self.protocol.reply_fields, encode)

    def fill(self, order: OrderRequest, qty: int, price: float, encode: str | None = None,
             header_seq: str | None = None, **values) -> str:
        """A fill of `qty` at `price` for an acknowledged order, under `header_seq` in the frame
        header instead of the order's when given; returns its execution id."""
        order.filled += qty
        total = int(order.fields.get("orderqty") or 0)
        fields = {name: order.fields.get(name, "") for name in self.protocol.match_fields}
        execid = values.pop("execid", None) or next(self._execids)
        fields.update(tradeseq="1", networkid=order.orderno, orinetworkid=order.orderno,
                      exectype="2" if order.filled >= total else "1", matchtime=time.strftime("%H%M%S"),
                      orderno=order.orderno, matchprice=price, matchqty=qty, befsqty=total - order.filled + qty,
                      leavesqty=total - order.filled, cumqty=order.filled, execid=execid, ordexecid=execid,
                      exectranstype="0", matchprice1=0, matchqty1=0, matchprice2=0, matchqty2=0, pricebase=0)
        fields.update(values)
        self._send_body(self.protocol.match_function, order.seq if header_seq is None else header_seq, fields,
                        self.protocol.match_fields, encode)
        return execid

    def error(self, order: OrderRequest | str, code: str = "E001", message: str | bytes = "委託失敗",
              encode: str | None = None) -> None:
        """An error answer (function 200) for the request sent under `order`'s seq."""
        seq = order if isinstance(order, str) else order.seq
        self.errors.append((seq, code, message))
        body = broker_text(message) + b"\x01"
        self.send(service_frame(HEAD_MSG, body, seq=seq, function="200", return_code=code,
                                encode=encode or self.encode))

    def replay_day(self) -> None:
        """Every reply and fill of the day sent again, as a server does after a reconnection."""
        for frame in list(self.day):
            self.send(frame)

    def _send_body(self, function: str, seq: str, values: dict, names: tuple[str, ...], encode: str | None):
        body = b"\x01".join(broker_text(values[name]) for name in names)
        frame = service_frame(HEAD_MSG, body, seq=seq, function=function, encode=encode or self.encode)
        self.day.append(frame)
        self.send(frame)

    # --- serving, on each connection's own thread
    def _take(self, peer: Peer, received: Frame) -> None:
        raw = received.raw
        with self._changed:
            logged_in = id(peer) in self._logged_in
            if received.head == HEAD_LOGIN and not logged_in:
                userid = shift_right(raw)[HEADER_LENGTH:-1].decode()
                if self.userid and userid != self.userid:
                    self.refused.append(raw)
                    self._changed.notify_all()
                    return
                self._logged_in_as(peer, userid)
                peer.send(service_frame(HEAD_CONNECTED, seq=next(self._prefixes), encode="0"))
            elif not logged_in:
                self.refused.append(raw)
            elif received.head == HEAD_MSG:
                self._take_message(peer, raw)
            self._changed.notify_all()

    def _take_message(self, peer: Peer, raw: bytes) -> None:
        plain = shift_right(raw) if raw[33:34] == b"1" else raw
        seq, function = plain[10:20].decode().strip(), plain[20:23].decode().strip()
        if function == "SU1":
            company, actno, _, star = plain[HEADER_LENGTH:-1].decode().split("\x01")
            self.subscriptions.append((company, actno, seq))
            return
        values = plain[HEADER_LENGTH:-1].decode().split("\x01")
        names = self.protocol.request_fields
        if function != self.protocol.order_function or len(values) != len(names) + 1 or values[-1]:
            self.unparsed.append(raw)
            return
        order = OrderRequest(seq, dict(zip(names, values[:-1], strict=True)), raw)
        self._names_user(peer, order["loginid"])
        if order["orderno"]:  # a change: it answers for the order it names
            order.orderno = order["orderno"]
        if self.sign:
            fields = order.fields
            order.signature_ok = (fields["id"] != "N" and fields["oridata"] == signed_text(self.protocol, fields)
                                  and verify_pkcs7(fields["signdata"]) == fields["oridata"])
        self.orders.append(order)
        threading.Thread(target=self._answer, args=(order,), daemon=True).start()

    def _answer(self, order: OrderRequest) -> None:
        if order.signature_ok is False:
            self.error(order, code="ERR3", message="驗章失敗")
            return
        if self.on_order:
            self.on_order(order)
        elif callable(self.auto):
            self.auto(order)
        elif self.auto:
            self.reply(order)
            if self.auto == "fill" and order["exectype"] == "0":
                self.fill(order, int(order["orderqty"] or 0), float(order["price"] or 0))
        with self._changed:
            self._changed.notify_all()


class HomeOrderServer(OrderServer):
    def __init__(self, userid: str = "", **options):
        super().__init__(HOME, userid, **options)
