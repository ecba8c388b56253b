"""Latency of one order: from the call of `order()` to the whole frame read by
the order server over loopback, p50 and p99, unsigned and signed.

The server is another process (its own interpreter, so no GIL hand-off stands
between the write and the read) that stamps each frame with the system's
monotonic clock as its last byte arrives; the client stamps the call. Side by
side in the same run: HomeDesk.order, a plain-Python implementation of the same
path (checks, begin log line, budget, account, request record, signing, sequence
number under a lock, body, frame and transform, book entry, frame log line,
locked sendall), and the floor: a prebuilt frame written with sendall. Then
what the specified path costs beyond the checks: the two log lines (the input's
text form, the frame's byte literal, and the log thread they wake) and the
request budget.
"""

import gc
import itertools
import json
import os
import queue
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from types import SimpleNamespace

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", p) for p in ("src", "tests")]

from sim.certs import make_cert_set  # noqa: E402
from velmora.core.limiter import Limiter  # noqa: E402
from velmora.core.sign import Sign  # noqa: E402
from velmora.trade.homedesk import HomeDesk  # noqa: E402
from velmora.trade.homerecs import DOrderObject  # noqa: E402

UNSIGNED, SIGNED = 3000, 15
GAP = 0.0003  # seconds between orders: each frame travels alone
ACCOUNT = "1234567"

# The order server: accepts connections, stamps every whole frame, and on
# "dump" (stdin) prints the stamps taken since the last dump as JSON.
SERVER = r"""
import json, socket, struct, sys, threading, time
stamps, lock = [], threading.Lock()
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
def serve(conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    while data := conn.recv(65536):
        pending += data
        while len(pending) >= 51:
            size = 51 + struct.unpack_from(">H", pending, 48)[0]
            if len(pending) < size:
                break
            now = time.monotonic_ns()
            with lock:
                stamps.append((pending[10:20].decode().strip(), now))
            pending = pending[size:]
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
    def __init__(self):
        self.process = subprocess.Popen([sys.executable, "-c", SERVER], stdin=subprocess.PIPE,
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

REQUEST_FIELDS = ("exectype", "orderno", "productkind", "brokerid", "investoracno", "subact", "productid", "bs",
                  "ordertype", "price", "orderqty", "ordercondition", "opencloseflag", "ae", "odrsrc", "odrmedia",
                  "order_src", "infor_src", "device", "flowgroup", "tradedate", "ip", "id", "oridata", "signdata",
                  "note", "op", "aeflag", "loginid")
DEFAULTS = dict.fromkeys(REQUEST_FIELDS, "") | {"price": 0, "orderqty": 0, "odrsrc": "s", "order_src": "A",
                                                  "infor_src": "999", "id": "N", "aeflag": "0"}


@dataclass
class PyResponse:
    issend: bool = False
    errorcode: str = ""
    errormsg: str = ""
    note: str = ""
    seq: str = ""


@dataclass
class PyOrder:
    investoracno: str = ""
    orderstatus: str = ""
    statuscode: str = ""
    rawstatus: str = ""
    seq: str = ""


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
    body = bytes(((b << 1) | (b >> 7)) & 0xFF for b in frame[50:-1])
    return frame[:50] + body + frame[-1:]


class PyDesk:
    def __init__(self, sock, settings, log):
        self.sock, self.settings, self.logger = sock, settings, log
        self.enabled, self.on_error = True, None
        self.limiter = Limiter(0, 1000)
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
        request = dict(DEFAULTS, exectype="0", productkind="1", brokerid=account.company, investoracno=obj.actno,
                       subact=obj.subactno, productid=obj.productid, bs=obj.bs, ordertype=obj.ordertype,
                       price=obj.price, orderqty=obj.orderqty, ordercondition=obj.ordercondition,
                       opencloseflag="2" if obj.homedesk == "Y" else obj.opencloseflag, loginid=self.settings.userid)
        if self.settings.checkmode in ("1", "2"):
            request["id"] = self.settings.signid
            request["oridata"] = "".join(f"{request[f]} " for f in REQUEST_FIELDS if f not in ("oridata", "signdata"))
            signed = Sign().sign(self.settings.signid, request["oridata"], self.settings.ca_path,
                                 self.settings.ca_password)
            if not signed.isok:
                return self._refuse(response, "MSG016", f"orderSend -sign error {signed.errorcode}")
            request["signdata"] = signed.sign_data
        try:
            body = "".join(f"{request[f]}\x01" for f in REQUEST_FIELDS).encode()
            with self.seq_lock:
                seq = f"{next(self.counter):04d}"
            header = (b"0" + time.strftime("%H%M%S").encode() + b"000" + seq.encode().ljust(10) + b"200API"
                      + b"0      1" + b" " * 14 + struct.pack(">H", len(body)))
            plain = header + body + b"\n"
            self.book[seq] = PyOrder(obj.actno, "委託中", "STAR", "1", seq)
            self.logger.log(f"order -seq {seq} data {plain!r}")
            with self.send_lock:
                self.sock.sendall(shift_left(plain))
        except Exception as e:  # noqa: BLE001 - the specified guard of the send step
            return self._refuse(response, "MSG016", f"orderSend -Exception {e}")
        response.issend, response.seq = True, seq
        return response

    def _refuse(self, response, code, message):
        response.errorcode, response.errormsg = code, message
        return response


# --- measuring -------------------------------------------------------------

def percentiles(latencies):
    ordered = sorted(latencies)
    return ordered[len(ordered) // 2] / 1000, ordered[int(len(ordered) * 0.99)] / 1000


def measure(server, place, count):
    """Calls place() `count` times; returns the (p50, p99) latency in µs of the calls' frames."""
    started = {}
    for _ in range(count):
        t0 = time.monotonic_ns()
        seq = place()
        started[seq] = t0
        time.sleep(GAP)
    time.sleep(0.2)
    arrived = server.stamps()
    return percentiles([arrived[seq] - t0 for seq, t0 in started.items() if seq in arrived])


def call_cost(body, count=20000):
    t0 = time.perf_counter_ns()
    for _ in range(count):
        body()
    return (time.perf_counter_ns() - t0) / count / 1000


def row(name, ours, plain):
    print(f"  {name:<36} p50 {ours[0]:8.1f} µs  p99 {ours[1]:8.1f} µs   plain Python p50 {plain[0]:8.1f} µs"
          f"  p99 {plain[1]:8.1f} µs   ratio p50 {plain[0] / ours[0]:5.2f}x")


def main():
    try:
        run()
    finally:
        for desk in DESKS:
            desk.close()
        DESKS.clear()
        gc.collect()


DESKS = []


def run():
    folder = tempfile.mkdtemp(prefix="bench-desk-")
    os.chdir(folder)
    certs = make_cert_set(folder)
    server = OrderServer()
    accounts = {ACCOUNT: SimpleNamespace(company="F001000", actno=ACCOUNT, alloworder=True, signid=certs.sign_id)}
    settings = SimpleNamespace(userid="A123456789", intervalSeconds=30, url="http://127.0.0.1:9", auth_homedesk=True,
                               homedesk_default_serverip="127.0.0.1", homedesk_default_serverport=server.port,
                               homedesk_limit_counts=0, homedesk_server_list={}, accounts=accounts, checkmode="0",
                               signid=certs.sign_id, ca_path=certs.good.path, ca_password=certs.good.password)
    desk = HomeDesk()
    DESKS.append(desk)
    desk._usersettings = settings
    connected = threading.Event()
    desk.on_connected = connected.set
    desk.start()
    connected.wait(10)
    sock = socket.create_connection(("127.0.0.1", server.port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    plain_desk = PyDesk(sock, settings, PyLog(os.path.join(folder, "plain.txt")))
    server.stamps()  # forget the login frame
    obj = DOrderObject(actno=ACCOUNT, subactno="", productid="TXFK5", bs="B", ordertype="L", price=21000.0,
                       orderqty=1, ordercondition="R", opencloseflag="0", homedesk="N", note="bench")

    floor_frames = (desk._replylogic.order_send(desk._replylogic.Send200())[1] for _ in itertools.count())
    floor_sock = socket.create_connection(("127.0.0.1", server.port))
    floor_sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def floor_place():
        frame = next(floor_frames)
        t = time.monotonic_ns()
        floor_sock.sendall(frame)
        return frame, t

    print(f"order() to frame read by the server, {UNSIGNED} unsigned and {SIGNED} signed orders, loopback")
    for _ in range(300):  # warm up both paths
        desk.order(obj), plain_desk.order(obj)
    server.stamps()
    ours = measure(server, lambda: desk.order(obj).seq, UNSIGNED)
    plain = measure(server, lambda: plain_desk.order(obj).seq, UNSIGNED)
    row("unsigned", ours, plain)
    log, plain_log = desk.logger, plain_desk.logger
    desk.logger, plain_desk.logger = None, SimpleNamespace(log=lambda text: None)
    row("unsigned, without the two log lines", measure(server, lambda: desk.order(obj).seq, UNSIGNED),
        measure(server, lambda: plain_desk.order(obj).seq, UNSIGNED))
    desk.logger, plain_desk.logger = log, plain_log

    # The floor: a frame already built, written with sendall (seq stamped just before the write).
    started = {}
    for _ in range(UNSIGNED):
        frame, t0 = floor_place()
        started[frame[10:20].decode().strip()] = t0
        time.sleep(GAP)
    time.sleep(0.2)
    arrived = server.stamps()
    floor = percentiles([arrived[s] - t for s, t in started.items() if s in arrived])
    print(f"  {'floor: sendall of a built frame':<36} p50 {floor[0]:8.1f} µs  p99 {floor[1]:8.1f} µs")

    settings.checkmode = "1"
    ours = measure(server, lambda: desk.order(obj).seq, SIGNED)
    plain = measure(server, lambda: plain_desk.order(obj).seq, SIGNED)
    row("signed (PKCS#7, certificate file)", ours, plain)
    settings.checkmode = "0"

    print("where the specified path costs (per order, µs, in-process):")
    log = desk.logger
    plain_frame = desk._replylogic.order_send(desk._replylogic.Send200())[2]
    print(f"  begin line: text form of the input   {call_cost(lambda: str(obj)):6.2f}")
    print(f"  frame line: byte literal of the frame {call_cost(lambda: repr(plain_frame)):6.2f}")
    print(f"  two log calls (queued)               {call_cost(lambda: (log.log('x'), log.log('y'))):6.2f}")
    print(f"  request budget check                 {call_cost(desk._limmiter.check_count_by_minute):6.2f}")
    desk.logger = None  # the log lines are the Parts'; without them:
    print(f"  order() without its log lines         {call_cost(lambda: desk.order(obj), 5000):6.2f}")
    desk.logger = log
    print(f"  order() as specified                 {call_cost(lambda: desk.order(obj), 5000):6.2f}")
    print(f"  plain-Python order()                 {call_cost(lambda: plain_desk.order(obj), 5000):6.2f}")
    wire = desk._replylogic
    print(f"  of which the request record (Send200)  {call_cost(wire.Send200):6.2f}")
    print(f"  of which order_send (book, body, frame) {call_cost(lambda: wire.order_send(wire.Send200())):6.2f}")

    desk.close()
    sock.close()
    floor_sock.close()
    server.close()


if __name__ == "__main__":
    main()
