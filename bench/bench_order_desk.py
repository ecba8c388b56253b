"""Cost of one order, per desk (domestic and foreign), in one run: the call of
`order()` in process (the median of single calls), and from the call to the whole frame read by the order
server over loopback (p50, p99), unsigned and signed.

The server is another process (its own interpreter, so no GIL hand-off stands
between the write and the read) that stamps each frame with the system's
monotonic clock as its last byte arrives; the client stamps the call. Side by
side in the same run: the desk's `order()`, a plain-Python implementation of the
same steps (checks, begin log line, a fixed-window request budget of its own,
account, a request record of its own class, the product kind computed from the
order, signing, sequence number under a lock, body, frame and transform, the
book's full order record, frame log line, locked sendall), and the floor: a
ready-made frame written with sendall.
Beside the wall-clock rows, the instructions the calling thread executes per
order (callgrind, when valgrind is installed: two runs of 100 and 300 orders
with PYTHONHASHSEED=0, the difference divided by 200). Then where the path
costs: the two log lines (the input's text form, the frame's byte literal, and
the log thread they wake) and the request budget.
"""

import gc
import itertools
import json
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
from dataclasses import dataclass, field, make_dataclass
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

# The order server: accepts connections, stamps every whole frame (its seq is
# bytes 10-20), given "ack" answers each with a small acknowledgement frame, and
# on "dump" (stdin) prints the stamps taken since the last dump as JSON.
SERVER = r"""
import json, socket, struct, sys, threading, time
stamps, lock = [], threading.Lock()
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
ACK = bytes([0x31]) + b" " * 47 + b"\x00\x00\n" if sys.argv[1:] == ["ack"] else b""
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
            with lock:
                stamps.append((pending[10:20].decode().strip(), now))
            pending = pending[size:]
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
# The order's own values in the request (the rest are the desk's or defaults).
HOME_FROM_ORDER = ("productid", "bs", "ordertype", "price", "orderqty", "ordercondition")
FAR_FROM_ORDER = ("exchange", "symbol", "maturitymonthyear", "putorcall", "strikeprice", "side1", "symbol2",
                  "maturitymonthyear2", "putorcall2", "strikeprice2", "side2", "bs", "ordertype", "price",
                  "stopprice", "orderqty", "ordercondition")
NUMBERS = {"price": 0, "stopprice": 0, "orderqty": 0, "pricebase": 0}
SOURCES = {"odrsrc": "s", "order_src": "A", "infor_src": "999", "id": "N", "aeflag": "0"}
# The book's record of an order: what the order replies carry.
HOME_BOOK = ("brokerid", "investoracno", "networkid", "ordertime", "orderno", "subact", "productkind", "productid",
             "bs", "ordertype", "price", "orderqty", "nomatchqty", "matchqty", "delqty", "ordercondition",
             "opencloseflag", "ae", "odrsrc", "odrmedia", "order_src", "tradedate", "note", "op", "aeflag", "loginid",
             "mdate", "orderstatus", "statuscode", "seq", "rawstatus")
FAR_BOOK = ("brokerid", "investoracno", "networkid", "ordertime", "orderno", "subact", "productkind", "exchange",
            "symbol", "maturitymonthyear", "putorcall", "strikeprice", "symbol2", "maturitymonthyear2", "putorcall2",
            "strikeprice2", "side1", "side2", "bs", "ordertype", "price", "stopprice", "orderqty", "nomatchqty",
            "matchqty", "delqty", "pricebase", "ordercondition", "opencloseflag", "ae", "odrsrc", "odrmedia",
            "order_src", "tradedate", "note", "op", "aeflag", "loginid", "mdate", "orderstatus", "statuscode", "seq",
            "rawstatus")
QUANTITIES = ("orderqty", "nomatchqty", "matchqty", "delqty")


def record_class(name, names, numbers=()):
    """A record class of `names`, texts but for `numbers` (and the values of NUMBERS and SOURCES by default)."""
    defaults = NUMBERS | SOURCES
    return make_dataclass(name, [(n, object, field(default=0 if n in numbers else defaults.get(n, "")))
                                 for n in names])


@dataclass
class PyResponse:
    issend: bool = False
    errorcode: str = ""
    errormsg: str = ""
    note: str = ""
    seq: str = ""


def home_product_kind(obj):
    """"4" for a spread ("/" in the id), "2" for an option (a strike between the first three and the last two
    characters), else "1"."""
    productid = obj.productid
    if "/" in productid:
        return "4"
    strike = productid[3:-2]
    return "2" if strike.isdigit() else "1"


def far_product_kind(obj):
    """Futures "1"/"3" or options "2"/"4", of one leg or two, by the leg that decides."""
    two_legs = obj.symbol2 != ""
    futures = (obj.putorcall2 if two_legs else obj.putorcall) == "F"
    return ("3" if futures else "4") if two_legs else ("1" if futures else "2")


class PyLimiter:
    """A fixed window of `limit` requests per `window_ms` (no limit when it is 0), on the monotonic clock."""

    def __init__(self, limit, window_ms):
        self.limit, self.window = limit, window_ms / 1000
        self.lock, self.began, self.count = threading.Lock(), time.monotonic(), 0

    def check_count_by_minute(self):
        with self.lock:
            now = time.monotonic()
            if now - self.began >= self.window:
                self.began, self.count = now, 0
            if self.limit and self.count >= self.limit:
                return False
            self.count += 1
            return True


class PyLog:
    """A background log: one line per call, written by its own thread."""

    def __init__(self, path):
        self.lines = queue.SimpleQueue()
        self.file = open(path, "a", encoding="utf-8")
        threading.Thread(target=self._write, daemon=True).start()

    def log(self, text):
        self.lines.put(time.strftime("%Y-%m-%d %H:%M:%S.000 ") + str(text))

    def _write(self):
        while True:
            self.file.write(self.lines.get() + "\n")


def shift_left(frame: bytes) -> bytes:
    return frame[:50] + frame[50:-1].translate(ROTATE_LEFT) + frame[-1:]


class PyDesk:
    def __init__(self, kind, sock, settings, log):
        self.kind, self.sock, self.settings, self.logger = kind, sock, settings, log
        self.fields = kind.fields
        self.signed_fields = [f for f in self.fields if f not in ("oridata", "signdata")]
        self.request_class = record_class(kind.request, kind.fields, NUMBERS)
        self.book_class = record_class("Order", kind.book, QUANTITIES + ("price", "stopprice", "pricebase"))
        self.from_request = [f for f in kind.book if f in kind.fields]
        self.enabled, self.on_error = True, None
        self.limiter = PyLimiter(getattr(settings, f"{kind.prefix}_limit_counts"), 1000)
        self.send_lock, self.seq_lock, self.counter = threading.Lock(), threading.Lock(), itertools.count(1)
        self.book = {}

    def order(self, obj):
        response = PyResponse()
        if self.enabled is False:
            return self._refuse(response, "MSG011", "未啟用")
        self.logger.log(f"order {obj} begin")
        if not self.limiter.check_count_by_minute():
            return self._refuse(response, "MSG012", "超過流量")
        response.note = obj.note
        account = self.settings.accounts.get(obj.actno)
        if account is None:
            return self._refuse(response, "MSG005", "無此帳號")
        request = self.request_class(exectype="0", productkind=self.kind.product_kind(obj), brokerid=account.company,
                                     investoracno=obj.actno, subact=obj.subactno,
                                     opencloseflag="2" if obj.homedesk == "Y" else obj.opencloseflag,
                                     loginid=self.settings.userid)
        for name in self.kind.from_order:
            setattr(request, name, getattr(obj, name))
        if self.settings.checkmode in ("1", "2"):
            request.id = self.settings.signid
            request.oridata = "".join(f"{getattr(request, f)} " for f in self.signed_fields)
            signed = Sign().sign(self.settings.signid, request.oridata, self.settings.ca_path,
                                 self.settings.ca_password)
            if not signed.isok:
                return self._refuse(response, "MSG016", f"orderSend -sign error {signed.errorcode}")
            request.signdata = signed.sign_data
        try:
            body = "".join(f"{getattr(request, f)}\x01" for f in self.fields).encode()
            with self.seq_lock:
                seq = f"{next(self.counter):04d}"
            header = (b"0" + time.strftime("%H%M%S").encode() + b"000" + seq.encode().ljust(10) + self.kind.code
                      + b"API0      1" + b" " * 14 + struct.pack(">H", len(body)))
            plain = header + body + b"\n"
            order = self.book_class(**{f: getattr(request, f) for f in self.from_request}, orderstatus="委託中",
                                    statuscode="STAR", rawstatus="1", seq=seq)
            order.nomatchqty = order.orderqty
            self.book[seq] = order
            self.logger.log(f"order -seq {seq} data {plain!r}")
            with self.send_lock:
                self.sock.sendall(shift_left(plain))
        except Exception as e:  # noqa: BLE001 - a failed send is the caller's failure value, never raised
            return self._refuse(response, "MSG016", f"orderSend -Exception {e}")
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
    request: str                 # the wire's request record
    code: bytes                  # the frame's function code
    fields: tuple
    from_order: tuple
    book: tuple                   # the book record's fields
    product_kind: Callable        # the order's product kind, from the order


KINDS = [
    Kind("domestic (HomeDesk)", "homedesk", HomeDesk,
         lambda: DOrderObject(actno=ACCOUNT, subactno="", productid="TXFK5", bs="B", ordertype="L", price=21000.0,
                              orderqty=1, ordercondition="R", opencloseflag="0", homedesk="N", note="bench"),
         "Send200", b"200", HOME_FIELDS, HOME_FROM_ORDER, HOME_BOOK, home_product_kind),
    Kind("foreign (FarDesk)", "fardesk", FarDesk,
         lambda: FOrderObject(actno=ACCOUNT, subactno="", exchange="CME", symbol="NQ", maturitymonthyear="202512",
                              putorcall="F", bs="B", ordertype="L", price=21000.5, orderqty=2, ordercondition="R",
                              opencloseflag="0", homedesk="N", note="bench"),
         "Send210", b"210", FAR_FIELDS, FAR_FROM_ORDER, FAR_BOOK, far_product_kind),
]


# --- measuring -------------------------------------------------------------

def percentiles(latencies):
    ordered = sorted(latencies)
    return ordered[len(ordered) // 2] / 1000, ordered[int(len(ordered) * 0.99)] / 1000


def end_to_end(server, place, count):
    """Calls place() `count` times (it returns the seq of the frame it sent and the time it began); returns the
    (p50, p99) latency in µs of the calls to their frames whole at the server."""
    started = {}
    for _ in range(count):
        seq, t0 = place()
        started[seq] = t0
        time.sleep(GAP)
    # The server's stamps, gathered until every frame is in (a loaded machine may keep the server waiting).
    arrived, deadline = {}, time.monotonic() + 10
    while not started.keys() <= arrived.keys() and time.monotonic() < deadline:
        time.sleep(0.2)
        arrived.update(server.stamps())
    latencies = [arrived[seq] - t0 for seq, t0 in started.items() if seq in arrived]
    if not latencies:
        raise RuntimeError("the order server stamped none of the frames sent")
    return percentiles(latencies)


def stamped(order):
    def place():
        t0 = time.monotonic_ns()
        return order().seq, t0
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
    request = getattr(wire, kind.request)

    # The floor: a frame already built (by the desk's own wire, so it is the same frame), written with sendall.
    floor_frames = (wire.order_send(request())[1] for _ in itertools.count())
    floor_sock = socket.create_connection(("127.0.0.1", server.port))
    floor_sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def floor_place():
        frame = next(floor_frames)
        t0 = time.monotonic_ns()
        floor_sock.sendall(frame)
        return frame[10:20].decode().strip(), t0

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
    floor = end_to_end(server, floor_place, UNSIGNED)
    ours, plain = (end_to_end(server, stamped(place), UNSIGNED) for place in (lambda: desk.order(obj),
                                                                              lambda: plain_desk.order(obj)))
    end_to_end_row("order(), unsigned", ours, plain, floor)
    note(f"{kind.title}: order(), unsigned, end to end p50", f"{ours[0]:.1f} µs", plain[0] / ours[0],
         ours[0] / floor[0])
    desk.logger, plain_desk.logger = None, SimpleNamespace(log=lambda text: None)
    end_to_end_row("order(), unsigned, without the log lines",
                   end_to_end(server, stamped(lambda: desk.order(obj)), UNSIGNED),
                   end_to_end(server, stamped(lambda: plain_desk.order(obj)), UNSIGNED), floor)
    desk.logger, plain_desk.logger = log, plain_log

    settings.checkmode = "1"
    end_to_end_row("order(), signed (PKCS#7, certificate file)",
                   end_to_end(server, stamped(lambda: desk.order(obj)), SIGNED),
                   end_to_end(server, stamped(lambda: plain_desk.order(obj)), SIGNED), floor)
    settings.checkmode = "0"

    print("  where the path costs (µs a call, in process):")
    plain_frame = wire.order_send(request())[2]
    print(f"    begin line: text form of the input      {call_cost(lambda: str(obj)):6.2f}")
    print(f"    frame line: byte literal of the frame   {call_cost(lambda: repr(plain_frame)):6.2f}")
    print(f"    two log calls (queued)                  {call_cost(lambda: (log.log('x'), log.log('y'))):6.2f}")
    print(f"    request budget check                    {call_cost(desk._limmiter.check_count_by_minute):6.2f}")
    print(f"    the request record ({kind.request}):         {call_cost(request):6.2f}")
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
