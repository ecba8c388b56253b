"""Cost of one order, per desk (domestic and foreign), in one run: the call of
`order()` in process (the median of single calls), and from the call to the whole frame read by the order
server over loopback (p50, p99), unsigned and signed.

The server is another process (its own interpreter, so no GIL hand-off stands
between the write and the read) that stamps each frame with the system's
monotonic clock as its last byte arrives; the client stamps the call. It
answers the login with the connect acknowledgement (which gives the sequence
prefix) and every keep-alive, so a line stays up however long the run. An end
to end row is reported only when every order was sent and its frame arrived,
on a line that was up from the first order to the last; otherwise the run
stops with the reason. Side by side in the same run: the desk's `order()`, a
plain-Python desk doing every step the desk does, as a good Python programmer
would write them (the U+0001 check of the text fields, begin log line, a request
budget when the login sets one, the line's state, account and its permission
to order, the request's values and product kind, signing, body, then under the
book's lock the sequence number (the line's prefix, the counter wrapping
before it outgrows its field) and the book's record of the order with its
times, frame and transform, frame log line, locked sendall, and the record
taken back from the book when the send fails; time texts are made once a
second, log lines stamped by the caller and written by their own thread), and
the floor: a ready-made frame written with sendall.
Beside the wall-clock rows, the instructions the calling thread executes per
order (callgrind, when valgrind is installed: two runs of 100 and 300 orders
with PYTHONHASHSEED=0, the difference divided by 200). Then where the path
costs: the two log lines (the input's text form, the frame's byte literal, and
the log thread they wake) and the request budget.
"""

import contextlib
import gc
import itertools
import json
import operator
import os
import queue
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, make_dataclass
from types import SimpleNamespace
from typing import Callable

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests")]

from bench_frame_builders import ROTATE_LEFT  # noqa: E402
from report import closing, note, opening  # noqa: E402

from sim.certs import make_cert_set  # noqa: E402
from velmora.core.sign import Sign  # noqa: E402
from velmora.trade.fardesk import FarDesk  # noqa: E402
from velmora.trade.farrecs import FOrderObject  # noqa: E402
from velmora.trade.homedesk import HomeDesk  # noqa: E402
from velmora.trade.homerecs import DOrderObject  # noqa: E402

UNSIGNED, SIGNED = 3000, 15
MEASURED = (100, 300)  # orders placed under callgrind: the difference is what the extra orders cost
GAP = 0.0003  # seconds between orders: each frame travels alone
ACCOUNT = "1234567"

# The order server: accepts connections, answers a login (head 0x01) with the
# connect acknowledgement whose seq field gives the line's sequence prefix, and
# every keep-alive (head 0x13) with itself; stamps every order frame (head "0",
# its seq is bytes 10-20); given "ack" answers each with a small acknowledgement
# frame; and on "dump" (stdin) prints the stamps taken since the last dump as JSON.
SERVER = r"""
import itertools, json, socket, struct, sys, threading, time
stamps, lock = [], threading.Lock()
prefixes = (f"P{n:04d}" for n in itertools.count(1))
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
ACK = bytes([0x31]) + b" " * 47 + b"\x00\x00\n" if sys.argv[1:] == ["ack"] else b""
def connected(prefix):
    return (b"\x02" + time.strftime("%H%M%S").encode() + b"000" + prefix.encode().ljust(10) + b"   API"
            + b"0".ljust(7) + b"0" + b" " * 14 + b"\x00\x00\n")
def serve(conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    while data := conn.recv(65536):
        pending += data
        answers = b""
        while len(pending) >= 51:
            size = 51 + struct.unpack_from(">H", pending, 48)[0]
            if len(pending) < size:
                break
            now = time.monotonic_ns()
            head, frame, pending = pending[:1], pending[:size], pending[size:]
            if head == b"\x01":
                with lock:
                    answers += connected(next(prefixes))
            elif head == b"\x13":
                answers += frame
            elif head == b"0":
                with lock:
                    stamps.append((frame[10:20].decode().strip(), now))
                answers += ACK
        if answers:
            conn.sendall(answers)
def accept():
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
threading.Thread(target=accept, daemon=True).start()
for line in sys.stdin:
    with lock:
        print(json.dumps(stamps), flush=True)
        stamps.clear()
"""


class OrderServer:
    def __init__(self, *mode):
        self.process = subprocess.Popen([sys.executable, "-c", SERVER, *mode], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def stamps(self) -> dict:
        self.process.stdin.write("dump\n")
        self.process.stdin.flush()
        return dict(json.loads(self.process.stdout.readline()))

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)


# --- the plain-Python path -------------------------------------------------

HOME_FIELDS = ("exectype", "orderno", "productkind", "brokerid", "investoracno", "subact", "productid", "bs",
               "ordertype", "price", "orderqty", "ordercondition", "opencloseflag", "ae", "odrsrc", "odrmedia",
               "order_src", "infor_src", "device", "flowgroup", "tradedate", "ip", "id", "oridata", "signdata",
               "note", "op", "aeflag", "loginid")
FAR_FIELDS = ("exectype", "orderno", "productkind", "brokerid", "investoracno", "subact", "exchange", "symbol",
              "maturitymonthyear", "putorcall", "strikeprice", "side1", "symbol2", "maturitymonthyear2",
              "putorcall2", "strikeprice2", "side2", "bs", "ordertype", "price", "stopprice", "orderqty",
              "ordercondition", "opencloseflag", "ae", "odrsrc", "odrmedia", "order_src", "infor_src", "device",
              "pricebase", "tradedate", "ip", "id", "oridata", "signdata", "note", "op", "aeflag", "loginid")
# The text fields of each order object: none may hold the field separator U+0001.
HOME_TEXTS = ("actno", "subactno", "productid", "bs", "ordertype", "ordercondition", "opencloseflag", "homedesk",
              "note")
FAR_TEXTS = ("actno", "subactno", "exchange", "symbol", "maturitymonthyear", "putorcall", "strikeprice", "symbol2",
             "maturitymonthyear2", "putorcall2", "strikeprice2", "side1", "side2", "bs", "ordertype",
             "ordercondition", "opencloseflag", "homedesk", "note")
# The book's record of an order: what the order replies carry; first the fields it takes from the request.
HOME_BOOK = ("brokerid", "investoracno", "orderno", "subact", "productkind", "productid", "bs", "ordertype", "price",
             "orderqty", "ordercondition", "opencloseflag", "ae", "odrsrc", "odrmedia", "order_src", "note", "op",
             "aeflag", "loginid")
FAR_BOOK = ("brokerid", "investoracno", "orderno", "subact", "productkind", "exchange", "symbol", "maturitymonthyear",
            "putorcall", "strikeprice", "symbol2", "maturitymonthyear2", "putorcall2", "strikeprice2", "side1",
            "side2", "bs", "ordertype", "price", "stopprice", "orderqty", "pricebase", "ordercondition",
            "opencloseflag", "ae", "odrsrc", "odrmedia", "order_src", "note", "op", "aeflag", "loginid")
BOOK_OWN = ("networkid", "ordertime", "mdate", "tradedate", "nomatchqty", "matchqty", "delqty", "orderstatus",
            "statuscode", "seq", "rawstatus")
SEQ_WIDTH = 10  # the header's seq field: the prefix, then at least four digits


def book_class(name, taken):
    return make_dataclass(name, [*taken, *BOOK_OWN], slots=True)


HomeOrder, FarOrder = book_class("HomeOrder", HOME_BOOK), book_class("FarOrder", FAR_BOOK)


@dataclass
class PyResponse:
    issend: bool = False
    errorcode: str = ""
    errormsg: str = ""
    note: str = ""
    seq: str = ""


def home_request(obj, account, settings):
    """The domestic request's values, by field."""
    productid = obj.productid
    kind = "4" if "/" in productid else "2" if productid[3:-2].isdigit() else "1"  # spread, option, future
    return {"exectype": "0", "orderno": "", "productkind": kind, "brokerid": account.company,
            "investoracno": obj.actno, "subact": obj.subactno, "productid": productid, "bs": obj.bs,
            "ordertype": obj.ordertype, "price": obj.price, "orderqty": obj.orderqty,
            "ordercondition": obj.ordercondition,
            "opencloseflag": "2" if obj.homedesk == "Y" else obj.opencloseflag, "ae": "", "odrsrc": "s",
            "odrmedia": "", "order_src": "A", "infor_src": "999", "device": "", "flowgroup": "", "tradedate": "",
            "ip": "", "id": "N", "oridata": "", "signdata": "", "note": "", "op": "", "aeflag": "0",
            "loginid": settings.userid}


def far_request(obj, account, settings):
    """The foreign request's values, by field."""
    two_legs = obj.symbol2 != ""
    futures = (obj.putorcall2 if two_legs else obj.putorcall) == "F"
    kind = ("3" if futures else "4") if two_legs else ("1" if futures else "2")
    return {"exectype": "0", "orderno": "", "productkind": kind, "brokerid": account.company,
            "investoracno": obj.actno, "subact": obj.subactno, "exchange": obj.exchange, "symbol": obj.symbol,
            "maturitymonthyear": obj.maturitymonthyear, "putorcall": obj.putorcall, "strikeprice": obj.strikeprice,
            "side1": obj.side1, "symbol2": obj.symbol2, "maturitymonthyear2": obj.maturitymonthyear2,
            "putorcall2": obj.putorcall2, "strikeprice2": obj.strikeprice2, "side2": obj.side2, "bs": obj.bs,
            "ordertype": obj.ordertype, "price": obj.price, "stopprice": obj.stopprice, "orderqty": obj.orderqty,
            "ordercondition": obj.ordercondition,
            "opencloseflag": "2" if obj.homedesk == "Y" else obj.opencloseflag, "ae": "", "odrsrc": "s",
            "odrmedia": "", "order_src": "A", "infor_src": "999", "device": "", "pricebase": 0, "tradedate": "",
            "ip": "", "id": "N", "oridata": "", "signdata": "", "note": "", "op": "", "aeflag": "0",
            "loginid": settings.userid}


class PyLimiter:
    """A fixed window of `limit` requests per `window_ms`, on the monotonic clock."""

    def __init__(self, limit, window_ms):
        self.limit, self.window = limit, window_ms / 1000
        self.lock, self.began, self.count = threading.Lock(), time.monotonic(), 0

    def allows(self):
        with self.lock:
            now = time.monotonic()
            if now - self.began >= self.window:
                self.began, self.count = now, 0
            if self.count >= self.limit:
                return False
            self.count += 1
            return True


class Clock:
    """The time texts of the current second, made once a second."""

    def __init__(self):
        self.second = None

    def texts(self):
        second = int(time.time())
        if second != self.second:
            now = time.localtime(second)
            self.header = time.strftime("%H%M%S000", now).encode()
            self.ordertime, self.mdate = time.strftime("%H:%M:%S", now), time.strftime("%Y-%m-%d %H:%M:%S", now)
            self.tradedate, self.second = time.strftime("%Y%m%d", now), second
        return self


class PyLog:
    """A background log: the caller queues its line with the time, a thread of its own writes it."""

    def __init__(self, path):
        self.lines = queue.SimpleQueue()
        self.file = open(path, "a", encoding="utf-8")
        threading.Thread(target=self._write, daemon=True).start()

    def log(self, text):
        self.lines.put((time.time(), text))

    def _write(self):
        while True:
            at, text = self.lines.get()
            self.file.write(f"{time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(at))}.{int(at % 1 * 1000):03d} "
                            f"{text}\n")


def shift_left(frame: bytes) -> bytes:
    return frame[:50] + frame[50:-1].translate(ROTATE_LEFT) + frame[-1:]


def login_frame(userid):
    body = userid.encode()
    return shift_left(b"\x01" + b"0" * 9 + b" " * 38 + struct.pack(">H", len(body)) + body + b"\n")


class PyDesk:
    """The order path of a desk in plain Python, on a line of its own: logged in (the acknowledgement gives the
    sequence prefix) and read by a thread that notes when the server hangs up."""

    def __init__(self, kind, sock, settings, log):
        self.kind, self.sock, self.settings, self.logger = kind, sock, settings, log
        self.template = "".join(f"{{{f}}}\x01" for f in kind.fields)
        self.signed = " ".join(f"{{{f}}}" for f in kind.fields if f not in ("oridata", "signdata")) + " "
        self.taken = operator.itemgetter(*kind.book[:-len(BOOK_OWN)])
        self.enabled, self.on_error = True, None
        limit = getattr(settings, f"{kind.prefix}_limit_counts")
        self.limiter = PyLimiter(limit, 1000) if limit else None  # 0: no budget
        self.book_lock, self.send_lock, self.clock = threading.Lock(), threading.Lock(), Clock()
        self.book, self.serial = {}, 0
        sock.sendall(login_frame(settings.userid))
        acknowledgement = b""
        while len(acknowledgement) < 51:
            acknowledgement += sock.recv(51 - len(acknowledgement)) or b"?" * 51  # a hang-up: no prefix
        self.prefix = acknowledgement[10:20].decode().strip()
        self.last_serial = 10 ** (SEQ_WIDTH - len(self.prefix)) - 1
        self.connected = True
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        with contextlib.suppress(OSError):
            while self.sock.recv(65536):
                pass
        self.connected = False

    def _next_seq(self):
        """The next sequence number (under the book's lock); after a wrap, one the book does not hold."""
        while True:
            self.serial = self.serial + 1 if self.serial < self.last_serial else 1
            seq = f"{self.prefix}{self.serial:04d}"
            if seq not in self.book:
                return seq

    def order(self, obj):
        response = PyResponse()
        if self.enabled is False:
            return self._refuse(response, "MSG011", "未啟用此服務")
        for name in self.kind.texts:
            if "\x01" in getattr(obj, name):
                return self._refuse(response, "MSG016", "欄位不可含有分隔字元 U+0001")
        self.logger.log(f"order {obj} begin")
        if self.limiter and not self.limiter.allows():
            return self._refuse(response, "MSG012", "已達流量上限，請稍後再試")
        response.note = obj.note
        if not self.connected:
            return self._refuse(response, "MSG014", "尚未連線")
        account = self.settings.accounts.get(obj.actno)
        if account is None:
            return self._refuse(response, "MSG005", "查無此帳號")
        if not account.alloworder:
            return self._refuse(response, "MSG016", "不允許下單")
        request = self.kind.request(obj, account, self.settings)
        if self.settings.checkmode in ("1", "2"):
            request["id"] = self.settings.signid
            request["oridata"] = self.signed.format_map(request)
            signed = Sign().sign(self.settings.signid, request["oridata"], self.settings.ca_path,
                                 self.settings.ca_password)
            if not signed.isok:
                return self._refuse(response, "MSG016", f"orderSend -sign error {signed.errorcode}")
            request["signdata"] = signed.sign_data
        body = self.template.format_map(request).encode()
        with self.book_lock:
            seq = self._next_seq()
            clock = self.clock.texts()
            plain = (b"0" + clock.header + seq.encode().ljust(SEQ_WIDTH) + self.kind.code + b"API0      1"
                     + b" " * 14 + struct.pack(">H", len(body)) + body + b"\n")
            self.book[seq] = self.kind.record(*self.taken(request), "", clock.ordertime, clock.mdate,
                                              clock.tradedate, 0, 0, 0, "委託中", "", seq, "1")
        self.logger.log(f"order -seq {seq} data {plain!r}")
        try:
            with self.send_lock:
                self.sock.sendall(shift_left(plain))
        except OSError as e:
            with self.book_lock:
                del self.book[seq]  # the frame never left: the book takes its record back
            self.logger.log(f"order -Exception {e}")
            return self._refuse(response, "MSG014", "尚未連線")
        response.issend, response.seq = True, seq
        return response

    def _refuse(self, response, code, message):
        response.errorcode, response.errormsg = code, message
        return response


@dataclass(frozen=True)
class Kind:
    """What differs between the two desks."""
    title: str
    prefix: str                  # the desk's settings prefix
    desk: type
    order: Callable[[], object]  # the order placed
    wire_request: str            # the wire's request record
    code: bytes                  # the frame's function code
    fields: tuple                # the request's, in the body's order
    texts: tuple                 # the order object's text fields
    request: Callable            # (order, account, settings) -> the request's values by field
    record: type                 # the book's record of an order
    book: tuple                  # its fields


KINDS = [
    Kind("domestic (HomeDesk)", "homedesk", HomeDesk,
         lambda: DOrderObject(actno=ACCOUNT, subactno="", productid="TXFK5", bs="B", ordertype="L", price=21000.0,
                              orderqty=1, ordercondition="R", opencloseflag="0", homedesk="N", note="bench"),
         "Send200", b"200", HOME_FIELDS, HOME_TEXTS, home_request, HomeOrder, (*HOME_BOOK, *BOOK_OWN)),
    Kind("foreign (FarDesk)", "fardesk", FarDesk,
         lambda: FOrderObject(actno=ACCOUNT, subactno="", exchange="CME", symbol="NQ", maturitymonthyear="202512",
                              putorcall="F", bs="B", ordertype="L", price=21000.5, orderqty=2, ordercondition="R",
                              opencloseflag="0", homedesk="N", note="bench"),
         "Send210", b"210", FAR_FIELDS, FAR_TEXTS, far_request, FarOrder, (*FAR_BOOK, *BOOK_OWN)),
]


# --- measuring -------------------------------------------------------------

def percentiles(latencies):
    ordered = sorted(latencies)
    return ordered[len(ordered) // 2] / 1000, ordered[int(len(ordered) * 0.99)] / 1000


def end_to_end(server, place, count, line_up):
    """Calls place() `count` times (it returns the order's response and the time the call began); returns the
    (p50, p99) latency in µs of the calls to their frames whole at the server. A run in which an order was not
    sent, a frame never arrived or the line (`line_up()`) was down at its start or end is not reported: it
    stops the benchmark with the reason."""
    if not line_up():
        raise RuntimeError("the order line is down before the run: nothing measured")
    started = {}
    for _ in range(count):
        response, t0 = place()
        if not response.issend:
            raise RuntimeError(f"an order was refused ({response.errorcode} {response.errormsg}): the run is void")
        started[response.seq] = t0
        time.sleep(GAP)
    # The server's stamps, gathered until every frame is in (a loaded machine may keep the server waiting).
    arrived, deadline = {}, time.monotonic() + 10
    while not started.keys() <= arrived.keys() and time.monotonic() < deadline:
        time.sleep(0.2)
        arrived.update(server.stamps())
    missing = len(started.keys() - arrived.keys())
    if missing or not line_up():
        raise RuntimeError(f"{missing} of {count} frames never reached the server and the line is "
                           f"{'up' if line_up() else 'down'}: the run is void")
    return percentiles([arrived[seq] - t0 for seq, t0 in started.items()])


def stamped(order):
    def place():
        t0 = time.monotonic_ns()
        return order(), t0
    return place


def call_cost(body, count=20000):
    """µs a call, in process."""
    t0 = time.perf_counter_ns()
    for _ in range(count):
        body()
    return (time.perf_counter_ns() - t0) / count / 1000


def median_cost(body, count=5000):
    """µs a call, in process: the median of single calls (a shared machine's stalls stay out of it)."""
    times = []
    clock = time.perf_counter_ns
    for _ in range(count):
        t0 = clock()
        body()
        times.append(clock() - t0)
    times.sort()
    return times[len(times) // 2] / 1000


def in_process_row(name, ours, plain, floor=None):
    against = f"   {ours / floor:6.2f}x floor ({floor:.1f})" if floor else ""
    print(f"  {name:<40} {ours:8.1f}   {plain:8.1f}   {plain / ours:5.2f}x{against}")


def end_to_end_row(name, ours, plain, floor=None):
    against = f"   {ours[0] / floor[0]:6.2f}x floor ({floor[0]:.1f} / {floor[1]:.1f})" if floor else ""
    print(f"  {name:<40} {ours[0]:8.1f} / {ours[1]:8.1f}   {plain[0]:8.1f} / {plain[1]:8.1f}   "
          f"{plain[0] / ours[0]:5.2f}x{against}")


DESKS = []


def main():
    folder = tempfile.mkdtemp(prefix="bench-desk-")
    os.chdir(folder)
    certs = make_cert_set(folder)
    server = OrderServer()
    try:
        opening("the cost of one order() per desk, in process and end to end to the order server over loopback, "
                "beside a plain-Python desk doing the same steps", floor="a ready-made frame written with sendall")
        print(f"order(): {UNSIGNED} unsigned and {SIGNED} signed orders a row, loopback, µs")
        for kind in KINDS:
            run(kind, server, certs, folder)
        closing()
    finally:
        for desk in DESKS:
            desk.close()
        DESKS.clear()
        server.close()
        gc.collect()


def open_desks(kind, server, certs, folder):
    """The desk started on the order server, and the plain-Python desk on its own connection."""
    accounts = {ACCOUNT: SimpleNamespace(company="F001000", actno=ACCOUNT, alloworder=True, signid=certs.sign_id)}
    settings = SimpleNamespace(userid="A123456789", intervalSeconds=30, url="http://127.0.0.1:9",
                               accounts=accounts, checkmode="0", signid=certs.sign_id, ca_path=certs.good.path,
                               ca_password=certs.good.password, **{
                                   f"auth_{kind.prefix}": True, f"{kind.prefix}_default_serverip": "127.0.0.1",
                                   f"{kind.prefix}_default_serverport": server.port,
                                   f"{kind.prefix}_limit_counts": 0, f"{kind.prefix}_server_list": {}})
    desk = kind.desk()
    DESKS.append(desk)
    desk._usersettings = settings
    connected = threading.Event()
    desk.on_connected = connected.set
    desk.start()
    connected.wait(10)
    sock = socket.create_connection(("127.0.0.1", server.port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    plain_desk = PyDesk(kind, sock, settings, PyLog(os.path.join(folder, f"plain-{kind.prefix}.txt")))
    return desk, plain_desk, settings, sock


def instructions_child(kind_index, which, count):
    """Run under callgrind: `count` orders of one desk placed on the main thread."""
    kind = KINDS[int(kind_index)]
    folder = tempfile.mkdtemp(prefix="bench-desk-")
    os.chdir(folder)
    server = OrderServer()
    no_certs = SimpleNamespace(sign_id="", good=SimpleNamespace(path="", password=""))  # unsigned orders only
    desk, plain_desk, _, sock = open_desks(kind, server, no_certs, folder)
    place = {"velmora": desk.order, "plain": plain_desk.order}[which]
    obj = kind.order()
    for _ in range(int(count)):
        place(obj)
    desk.close()
    sock.close()
    server.close()


def caller_instructions(kind_index, which):
    """Instructions the calling thread executes per order (callgrind), or None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    totals = []
    for count in MEASURED:
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(["valgrind", "--tool=callgrind", "--separate-threads=yes",
                            f"--callgrind-out-file={out}/cg", sys.executable, __file__, "instructions",
                            str(kind_index), which, str(count)], check=True, capture_output=True,
                           env=dict(os.environ, PYTHONHASHSEED="0"))
            with open(f"{out}/cg-01") as f:  # the main thread: the caller
                totals.append(next(int(line.split()[1]) for line in f if line.startswith("summary:")))
    return (totals[1] - totals[0]) / (MEASURED[1] - MEASURED[0])


def run(kind, server, certs, folder):
    desk, plain_desk, settings, sock = open_desks(kind, server, certs, folder)
    obj = kind.order()
    wire = desk._replylogic
    request = getattr(wire, kind.wire_request)

    # The floor: a frame already built (by the desk's own wire, so it is the same frame), written with sendall.
    floor_frames = (wire.order_send(request())[1] for _ in itertools.count())
    floor_sock = socket.create_connection(("127.0.0.1", server.port))
    floor_sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def floor_place():
        frame = next(floor_frames)
        t0 = time.monotonic_ns()
        floor_sock.sendall(frame)
        return PyResponse(issend=True, seq=frame[10:20].decode().strip()), t0

    ready = next(floor_frames)
    for _ in range(300):  # warm up both paths
        desk.order(obj), plain_desk.order(obj)
    server.stamps()

    print(f"{kind.title}")
    print(f"  {'in process (µs a call, median)':<40} {'velmora':>8}   {'plain':>8}   {'plain / velmora':>6}")
    floor_call = median_cost(lambda: floor_sock.sendall(ready))
    in_process_row("order(), unsigned", median_cost(lambda: desk.order(obj)),
                   median_cost(lambda: plain_desk.order(obj)), floor_call)
    log, plain_log = desk.logger, plain_desk.logger
    desk.logger, plain_desk.logger = None, SimpleNamespace(log=lambda text: None)
    in_process_row("order(), unsigned, without the log lines", median_cost(lambda: desk.order(obj)),
                   median_cost(lambda: plain_desk.order(obj)), floor_call)
    desk.logger, plain_desk.logger = log, plain_log
    server.stamps()

    ours, plain = (caller_instructions(KINDS.index(kind), which) for which in ("velmora", "plain"))
    if ours is None:
        print("  caller's instructions per order (callgrind): valgrind not found, not measured")
    else:
        print(f"  {'caller thread, instructions an order':<40} {ours:8.0f}   {plain:8.0f}   {plain / ours:6.2f}")
        note(f"{kind.title}: order(), caller's instructions", f"{ours:,.0f}", plain / ours)
    print(f"  {'end to end p50 / p99 (µs)':<40} {'velmora':>19}   {'plain':>19}   {'plain / velmora':>6}")
    floor = end_to_end(server, floor_place, UNSIGNED, lambda: True)  # a failed write raises
    desk_up, plain_up = (lambda: desk._streamlink.connected), (lambda: plain_desk.connected)
    ours, plain = (end_to_end(server, stamped(lambda: desk.order(obj)), UNSIGNED, desk_up),
                   end_to_end(server, stamped(lambda: plain_desk.order(obj)), UNSIGNED, plain_up))
    end_to_end_row("order(), unsigned", ours, plain, floor)
    note(f"{kind.title}: order(), unsigned, end to end p50", f"{ours[0]:.1f} µs", plain[0] / ours[0],
         ours[0] / floor[0])
    desk.logger, plain_desk.logger = None, SimpleNamespace(log=lambda text: None)
    end_to_end_row("order(), unsigned, without the log lines",
                   end_to_end(server, stamped(lambda: desk.order(obj)), UNSIGNED, desk_up),
                   end_to_end(server, stamped(lambda: plain_desk.order(obj)), UNSIGNED, plain_up), floor)
    desk.logger, plain_desk.logger = log, plain_log

    settings.checkmode = "1"
    end_to_end_row("order(), signed (PKCS#7, certificate file)",
                   end_to_end(server, stamped(lambda: desk.order(obj)), SIGNED, desk_up),
                   end_to_end(server, stamped(lambda: plain_desk.order(obj)), SIGNED, plain_up), floor)
    settings.checkmode = "0"

    print("  where the path costs (µs a call, in process):")
    plain_frame = wire.order_send(request())[2]
    print(f"    begin line: text form of the input      {call_cost(lambda: str(obj)):6.2f}")
    print(f"    frame line: byte literal of the frame   {call_cost(lambda: repr(plain_frame)):6.2f}")
    print(f"    two log calls (queued)                  {call_cost(lambda: (log.log('x'), log.log('y'))):6.2f}")
    print(f"    request budget check                    {call_cost(desk._limmiter.check_count_by_minute):6.2f}")
    print(f"    the request record ({kind.wire_request}):         {call_cost(request):6.2f}")
    print(f"    order_send (book, body, frame)          {call_cost(lambda: wire.order_send(request())):6.2f}")
    server.stamps()

    desk.close()
    DESKS.remove(desk)
    sock.close()
    floor_sock.close()


if __name__ == "__main__":
    if sys.argv[1:2] == ["instructions"]:
        instructions_child(*sys.argv[2:])
    else:
        main()
