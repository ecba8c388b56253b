"""The order book: replies and fills merged per second, and order frames
built per second, the native order books against plain-Python books that do
the same work (same rules, same record classes, same frame bytes) in the
same run.

    merge   per order: the new-order acknowledgement, a partial and a full fill
            (three messages), merged into books that hold the orders
    send    order_send of a new order: body, sequence number, frame, record

Floor: the least the interpreter needs for the same result, the attribute
stores a merge or a send makes, done by a bare loop of setattr.

Then the instructions a merged message and an order_send cost, native and
plain Python (callgrind, when valgrind is there): figures a loaded machine
does not move.
"""
import ctypes
import datetime
import gc
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import tracemalloc

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", "src"),
                os.path.join(os.path.dirname(__file__), "..", "tests")]

from report import closing, note, opening  # noqa: E402

from trade.wire_messages import RESPONSE300, RESPONSE301, RESPONSE310, RESPONSE311, body  # noqa: E402
from velmora.trade.farrecs import FMatchReply, FOrderReply  # noqa: E402
from velmora.trade.farwire import FarWire  # noqa: E402
from velmora.trade.homerecs import DMatchReply, DOrderReply  # noqa: E402
from velmora.trade.homewire import HomeWire  # noqa: E402

ORDERS = 2000
CALLGRIND_ORDERS = 300  # under callgrind
ROTATE_LEFT = bytes(((b << 1) | (b >> 7)) & 0xFF for b in range(256))


def stamp():
    return datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")


# ---- plain-Python books: the same rules ------------------------------------------------

def settled(o):
    """A final status shown with nothing left working: it stays."""
    status = (o.orderstatus, o.statuscode)
    return status == ("刪單成功", "0002") or (o.nomatchqty <= 0 and status in (("完全成交", "0004"),
                                                                          ("減量成功", "0001")))


class PyBook:
    """What both books share: maps, numbers, look-ups, filing, the frame."""
    order_record = fill_record = None
    function = ""

    def __init__(self):
        self._SeqData, self._NewSeqData, self._ordernoData = {}, {}, {}
        self._matchData, self._NetWorkidTable = {}, {}
        self._order_current_serial, self._lock, self._beginseq = 0, threading.Lock(), ""
        self._book_lock = threading.Lock()

    def getseq(self):
        with self._lock:
            self._order_current_serial += 1
            serial = self._order_current_serial
        return self._beginseq + str(serial).zfill(4)

    def find(self, seq, orderno):
        key = seq.strip()
        if key and key in self._SeqData:
            order = self._SeqData[key]
            other = self._ordernoData.get(orderno) if orderno else None
            if other is not None and other is not order:
                self.join(order, other)
            return order, True
        return self._ordernoData.get(orderno), False

    def join(self, order, other):
        """What arrived under the order number before it was filed joins the order's record."""
        q = order.orderqty if order.orderqty > 0 else other.orderqty
        order.matchqty, order.delqty = max(order.matchqty, other.matchqty), max(order.delqty, other.delqty)
        order.nomatchqty = max(q - order.matchqty - order.delqty, 0) if q > 0 else other.nomatchqty
        if settled(other) or (other.orderstatus and order.matchqty <= 0):
            order.orderstatus, order.statuscode = other.orderstatus, other.statuscode
        elif order.matchqty > 0:
            order.orderstatus, order.statuscode = (("部份成交", "0003") if q > 0 and order.nomatchqty > 0
                                                   else ("完全成交", "0004"))
        order.rawstatus += other.rawstatus
        order.orderno, order.networkid = order.orderno or other.orderno, order.networkid or other.networkid
        for table in (self._SeqData, self._NewSeqData, self._ordernoData, self._NetWorkidTable):
            for k, v in table.items():
                if v is other:
                    table[k] = order

    def file_found(self, order, by_seq, orderno, networkid=None):
        if by_seq:
            if orderno:
                self._ordernoData[orderno] = order
            if networkid:
                self._NetWorkidTable[networkid] = order

    def file_new(self, order, seq, networkid, orderno):
        key = seq.strip()
        if key and key not in self._SeqData:
            self._SeqData[key] = order
        if networkid:
            self._NetWorkidTable[networkid] = order
        if orderno:
            self._ordernoData[orderno] = order

    def frame(self, seq, body):
        now = datetime.datetime.now().strftime("%H%M%S%f")[:9].encode()
        header = struct.pack("c9s10s3s3s7sc14s", b"0", now, seq.encode().ljust(10), self.function.encode(),
                             b"API", b"0000000", b"1", b" " * 14)
        plain = header + struct.pack(">H", len(body)) + body + b"\n"
        return plain[:50] + plain[50:-1].translate(ROTATE_LEFT) + plain[-1:], plain

    def convert_to_bytes(self, obj):
        parts = []
        for name in self.fields:
            value = getattr(obj, name)
            text = value if isinstance(value, str) else ("" if value is None and self.none_empty else str(value))
            if "\x01" in text:
                raise ValueError("U+0001")
            parts.append(text.encode())
        return b"\x01".join(parts) + b"\x01"

    def order_send(self, obj):
        body = self.convert_to_bytes(obj)
        with self._book_lock:
            seq = self.getseq()
            frame, plain = self.frame(seq, body)
            if obj.exectype == "0":
                o = self.order_record()
                o.seq = seq
                o.ordertime = datetime.datetime.now().strftime("%H:%M:%S")
                o.mdate = stamp()
                self.fill_new(o, obj)
                self.finish_new(o, obj, seq)
            return seq, frame, plain

    def finish_new(self, o, obj, seq):
        o.matchqty = o.nomatchqty = o.delqty = 0
        o.statuscode, o.orderstatus = "STAR", "委託中"
        o.ae, o.odrmedia, o.order_src = obj.ae, obj.odrmedia, obj.order_src
        o.tradedate = datetime.datetime.now().strftime("%Y%m%d")
        o.op, o.aeflag, o.loginid, o.note = obj.op, obj.aeflag, obj.loginid, obj.note
        o.rawstatus = "1"
        self._SeqData[seq] = o

    def parse_match(self, obj, seq):
        with self._book_lock:
            if obj.execid and obj.execid in self._matchData:
                return None
            match = self.fill_record()
            self.fill_fields(match, obj)
            match.mdate = stamp()
            order, by_seq = self.find(seq, obj.orderno)
            if order is not None:
                order.orderno, order.tradedate = obj.orderno, obj.tradedate
                if not order.seq:
                    order.seq = seq
                order.mdate, order.networkid = stamp(), obj.networkid
                self.merge_fill(order, obj)
                self.file_found(order, by_seq, obj.orderno, obj.networkid if self.file_networkid else None)
            else:
                order = self.order_record()
                self.unknown_fill(order, obj, seq)
                self.file_new(order, seq, obj.networkid, obj.orderno)
            if obj.execid:
                self._matchData[obj.execid] = match
            return order, match


class PyHomeBook(PyBook):
    order_record, fill_record, function, none_empty, file_networkid = DOrderReply, DMatchReply, "200", False, False
    fields = ("exectype orderno productkind brokerid investoracno subact productid bs ordertype price orderqty "
              "ordercondition opencloseflag ae odrsrc odrmedia order_src infor_src device flowgroup tradedate ip "
              "id oridata signdata note op aeflag loginid").split()

    def __init__(self):
        super().__init__()
        self._serials = set()

    @staticmethod
    def fill_new(o, obj):
        for n in ("orderno", "productkind", "brokerid", "investoracno", "subact", "productid", "bs", "ordertype",
                  "price", "orderqty", "ordercondition", "opencloseflag"):
            setattr(o, n, getattr(obj, n))

    def parse_reply(self, obj, seq):
        with self._book_lock:
            key = None
            if obj.orderno and obj.orderreplyserialno:
                key = (obj.orderno, obj.oriseq, obj.exectype, obj.orderreplyserialno)
                if key in self._serials:
                    return None
            ex = obj.exectype
            o, by_seq = self.find(obj.oriseq, obj.orderno)
            moves = True
            if o is not None:
                moves = not settled(o)
                if ex != "8":
                    if ex in ("4", "5"):
                        red = obj.befsqty - obj.leavesqty
                        if o.orderqty > 0:
                            if o.orderqty - o.matchqty - (o.delqty + red) >= 0:
                                o.delqty += red
                            o.nomatchqty = o.orderqty - o.matchqty - o.delqty
                        else:
                            o.delqty += red
                    elif ex == "0" and "e" not in o.rawstatus:
                        leaves = obj.leavesqty
                        if o.orderqty > 0:
                            leaves = min(leaves, max(o.orderqty - o.matchqty - o.delqty, 0))
                        o.nomatchqty = leaves
                if o.statuscode != "9948":
                    status = self.status(o, obj, ex) if moves else None
                    if status:
                        o.orderstatus, o.statuscode = status
                    if ex == "0":
                        o.rawstatus += "2"
                    elif ex in ("4", "5", "m"):
                        o.rawstatus += "3"
                        if "2" not in o.rawstatus:
                            o.rawstatus += "E"
                    elif ex == "8":
                        o.rawstatus += "5"
                if ex == "0":
                    self.file_found(o, True, obj.orderno, obj.orinetworkid)
                else:
                    self.file_found(o, by_seq, obj.orderno)
            else:
                o = DOrderReply()
                for n in ("productkind", "brokerid", "investoracno", "subact", "productid", "bs"):
                    setattr(o, n, getattr(obj, n))
                o.seq = seq
                if ex != "8":
                    o.nomatchqty = obj.leavesqty
                    o.delqty += obj.befsqty - obj.leavesqty if ex in ("4", "5") else 0
                status = {"0": ("委託成功", "0000"), "4": ("刪單成功", "0002"), "5": ("減量成功", "0001"),
                          "m": ("改價成功", "0006"), "8": (obj.orderstatus, obj.statuscode)}.get(ex)
                if status:
                    o.orderstatus, o.statuscode = status
                o.rawstatus += "2" if ex == "0" else "3E" if ex in ("4", "5", "m") else ""
                self.file_new(o, seq, obj.orinetworkid, obj.orderno)
            o.orderno, o.ordertime, o.networkid = obj.orderno, obj.ordertime, obj.networkid
            o.opencloseflag = obj.opencloseflag.strip()
            if moves:
                o.ordertype, o.ordercondition, o.price = obj.ordertype, obj.ordercondition, obj.price
            for n in ("orderqty", "ae", "odrsrc", "odrmedia", "order_src", "tradedate", "op", "aeflag", "loginid"):
                setattr(o, n, getattr(obj, n))
            o.mdate = stamp()
            if key:
                self._serials.add(key)
            return o

    @staticmethod
    def status(o, obj, ex):
        mq, oq, cond = o.matchqty, o.orderqty, obj.ordercondition
        marked = "e" in o.rawstatus
        if ex == "8":
            pending = o.orderstatus in ("取消中", "減量中", "改價中")
            return (obj.orderstatus, obj.statuscode) if not marked or pending else None
        if ex == "0":
            if not marked and mq <= 0:
                return "委託成功", "0000"
            if cond == "R":
                if mq > 0:
                    return ("部份成交", "0003") if oq - mq > 0 else ("完全成交", "0004")
                return ("委託成功", "0000") if o.delqty == 0 else None
            if cond in ("I", "F"):
                return ("完全成交", "0004") if mq > 0 and oq - mq <= 0 else ("刪單成功", "0002")
            return None
        if ex == "4":
            return "刪單成功", "0002"
        if ex == "5":
            if mq > 0:
                return ("減量成功", "0001") if cond == "R" else ("刪單成功", "0002")
            return ("刪單成功", "0002") if o.nomatchqty == 0 else ("減量成功", "0001")
        if ex == "m":
            return ("完全成交", "0004") if mq > 0 and oq - mq <= 0 else ("改價成功", "0006")
        return None

    @staticmethod
    def fill_fields(m, obj):
        for n in ("brokerid", "investoracno", "networkid", "matchtime", "orderno", "subact", "productkind",
                  "productid", "bs", "matchprice", "matchqty"):
            setattr(m, n, getattr(obj, n))
        m.matchseq, m.matchpricefoot1, m.matchpricefoot2 = obj.execid, obj.matchprice1, obj.matchprice2

    @staticmethod
    def merge_fill(o, obj):
        moves = not settled(o)
        if obj.exectype != "8":
            o.matchqty += obj.matchqty
            if o.orderqty > 0:
                left = o.orderqty - o.matchqty - o.delqty
                o.nomatchqty = left if left > 0 else 0
        if moves and o.statuscode != "9948" and obj.exectype in ("1", "2"):
            o.orderstatus, o.statuscode = (("部份成交", "0003") if o.orderqty > 0 and o.nomatchqty > 0
                                           else ("完全成交", "0004"))
        o.rawstatus += "4"
        if "2" not in o.rawstatus:
            o.rawstatus += "e"

    @staticmethod
    def unknown_fill(o, obj, seq):
        for n in ("networkid", "orderno", "productkind", "brokerid", "investoracno", "subact", "productid", "bs"):
            setattr(o, n, getattr(obj, n))
        o.price, o.seq, o.mdate = obj.matchprice, seq, stamp()
        if obj.exectype != "8":
            o.orderqty, o.nomatchqty, o.matchqty = obj.leavesqty + obj.cumqty, obj.leavesqty, obj.matchqty
        o.rawstatus += "4E"


CONTRACT = ("exchange symbol maturitymonthyear putorcall strikeprice side1 symbol2 maturitymonthyear2 putorcall2 "
            "strikeprice2 side2").split()


class PyFarBook(PyBook):
    order_record, fill_record, function, none_empty, file_networkid = FOrderReply, FMatchReply, "210", True, True
    fields = (["exectype", "orderno", "productkind", "brokerid", "investoracno", "subact"] + CONTRACT[:6] +
              CONTRACT[6:] + ("bs ordertype price stopprice orderqty ordercondition opencloseflag ae odrsrc "
                              "odrmedia order_src infor_src device pricebase tradedate ip id oridata signdata "
                              "note op aeflag loginid").split())

    @staticmethod
    def fill_new(o, obj):
        o.orderno = obj.orderno
        future = obj.putorcall == "F"
        o.productkind = ("3" if future else "4") if obj.symbol2 else ("1" if future else "2")
        for n in ["brokerid", "investoracno", "subact"] + CONTRACT + ["bs", "ordertype", "price", "stopprice",
                                                                      "orderqty"]:
            setattr(o, n, getattr(obj, n))
        o.pricebase = 0
        o.ordercondition, o.opencloseflag = obj.ordercondition, obj.opencloseflag

    def __init__(self):
        super().__init__()
        self._replies = set()

    @staticmethod
    def narrow(o, leaves, cum, new):
        q = o.orderqty
        m = o.matchqty if o.matchqty > cum else cum
        if q > 0:
            d = max(o.delqty, q - leaves - cum)
            d = max(0, min(d, max(q - m, 0)))
            n = max(q - m - d, 0)
        else:
            n, d = (leaves if new or o.nomatchqty >= leaves else o.nomatchqty), 0
        o.nomatchqty, o.matchqty, o.delqty = n, m, d

    def parse_reply(self, obj, seq):
        with self._book_lock:
            key = (obj.orderno, obj.tradeseq, seq.strip(), obj.exectype, obj.ordertime, obj.price, obj.leavesqty,
                   obj.cumqty, obj.statuscode) if obj.orderno else None
            if key in self._replies:
                return None
            ex = obj.exectype
            o, by_seq = self.find(seq, obj.orderno)
            if o is not None:
                o.orderno, o.tradedate, o.ordertime = obj.orderno, obj.tradedate, obj.ordertime
                moves = not settled(o)
                if ex != "8":
                    self.narrow(o, obj.leavesqty, obj.cumqty, ex == "0")
                    if ex == "m" and moves:
                        o.price, o.opencloseflag, o.stopprice = obj.price, obj.opencloseflag, obj.stopprice
                        o.ordertype, o.ordercondition = obj.ordertype, obj.ordercondition
                o.seq, o.mdate, o.networkid, o.pricebase = seq, stamp(), obj.networkid, obj.pricebase
                status = {"0": ("委託成功", "0000"), "4": ("刪單成功", "0002"), "5": ("減量成功", "0001"),
                          "m": ("改價成功", "0006")}.get(ex) if moves else None
                if status and o.matchqty > 0:
                    if o.matchqty >= o.orderqty:
                        status = ("完全成交", "0004")
                    elif ex == "0":
                        status = None
                if status:
                    o.orderstatus, o.statuscode = status
                elif ex == "8" and moves:
                    if obj.orderstatus:
                        o.orderstatus = obj.orderstatus
                    if obj.statuscode:
                        o.statuscode = obj.statuscode
                o.rawstatus += "2"
                self.file_found(o, by_seq, obj.orderno, obj.networkid)
                if key:
                    self._replies.add(key)
                return o
            raise NotImplementedError("the benchmark merges into known orders")

    @staticmethod
    def fill_fields(m, obj):
        for n in ["brokerid", "investoracno", "networkid", "matchtime", "orderno", "subact", "productkind"] + \
                CONTRACT + ["bs", "matchprice", "matchqty"]:
            setattr(m, n, getattr(obj, n))
        m.matchseq, m.pricebase = obj.execid, obj.pricebase

    def merge_fill(self, o, obj):
        moves = not settled(o)
        if obj.exectype != "8":
            self.narrow(o, obj.leavesqty, obj.cumqty, False)
        o.pricebase = obj.pricebase
        if moves and obj.exectype in ("1", "2"):
            o.orderstatus, o.statuscode = ("部份成交", "0003") if o.nomatchqty > 0 else ("完全成交", "0004")
        o.rawstatus += "2"


# ---- the runs -----------------------------------------------------------------------------

def home_messages(seq, i):
    orderno = f"A{i:05d}"
    return [
        ("reply", HomeWire.Response300(body(RESPONSE300, exectype="0", orderno=orderno, leavesqty=5, orderqty=5,
                                            oriseq=seq, ordercondition="R", orderreplyserialno="1")), seq),
        ("match", HomeWire.Response301(body(RESPONSE301, exectype="1", orderno=orderno, execid=f"X{i}a",
                                            matchqty=2, leavesqty=3, cumqty=2, matchprice="100.5")), seq),
        ("match", HomeWire.Response301(body(RESPONSE301, exectype="2", orderno=orderno, execid=f"X{i}b",
                                            matchqty=3, leavesqty=0, cumqty=5, matchprice="100.5")), seq),
    ]


def far_messages(seq, i):
    orderno = f"F{i:05d}"
    return [
        ("reply", FarWire.Response310(body(RESPONSE310, exectype="0", orderno=orderno, leavesqty=5, orderqty=5)),
         seq),
        ("match", FarWire.Response311(body(RESPONSE311, exectype="1", orderno=orderno, execid=f"X{i}a",
                                           matchqty=2, leavesqty=3, cumqty=2, matchprice="100.5")), seq),
        ("match", FarWire.Response311(body(RESPONSE311, exectype="2", orderno=orderno, execid=f"X{i}b",
                                           matchqty=3, leavesqty=0, cumqty=5, matchprice="100.5")), seq),
    ]


def request(cls, i):
    r = cls()
    r.exectype, r.productkind, r.brokerid, r.investoracno, r.bs, r.ordertype = "0", "1", "F000", "1234567", "B", "L"
    r.price, r.orderqty, r.ordercondition, r.loginid, r.note = 21730.0 + i, 5, "R", "user", "note"
    if hasattr(r, "symbol"):
        r.exchange, r.symbol, r.maturitymonthyear, r.putorcall = "CME", "ES", "202503", "F"
    else:
        r.productid = "TXFA4"
    return r


def best_of(run, repeats=5):
    return min(run() for _ in range(repeats))


def merge_plan(make_book, request_cls, messages, orders):
    """A book holding `orders` orders, and the replies and fills to merge into it."""
    book = make_book()
    plan = []
    for i in range(orders):
        seq = book.order_send(request(request_cls, i))[0]
        plan += messages(seq, i)
    return book, plan


def merge(book, plan):
    for kind, msg, seq in plan:
        if kind == "reply":
            book.parse_reply(msg, seq)
        else:
            book.parse_match(msg, seq)


def merge_time(make_book, request_cls, messages):
    def run():
        book, plan = merge_plan(make_book, request_cls, messages, ORDERS)
        start = time.perf_counter()
        merge(book, plan)
        return (time.perf_counter() - start) / len(plan)
    return best_of(run)


MERGES = {
    "domestic": {"native": HomeWire, "plain Python": PyHomeBook, "request": HomeWire.Send200,
                 "messages": home_messages},
    "foreign": {"native": FarWire, "plain Python": PyFarBook, "request": FarWire.Send210,
                "messages": far_messages},
}


def merge_child(book, variant, merging):
    """Run under callgrind: the set-up of a merge run and, when `merging`, its merges."""
    m = MERGES[variant]
    book, plan = merge_plan(m[book], m["request"], m["messages"], CALLGRIND_ORDERS)
    if merging == "1":
        merge(book, plan)


def send_child(book, variant, sending):
    """Run under callgrind: a book and its requests made and, when `sending`, the requests sent."""
    m = MERGES[variant]
    book = m[book]()
    requests = [request(m["request"], i) for i in range(CALLGRIND_ORDERS)]
    if sending == "1":
        for r in requests:
            book.order_send(r)


def instructions(child, book, variant):
    """Instructions `child` spends on its work: a run that does it less one that only sets up (None without
    valgrind)."""
    if not shutil.which("valgrind"):
        return None
    counts = []
    with tempfile.TemporaryDirectory() as out:
        for working in ("0", "1"):
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}/cg", sys.executable,
                            __file__, child, book, variant, working],
                           check=True, capture_output=True, env=dict(os.environ, PYTHONHASHSEED="0"))
            with open(f"{out}/cg") as f:
                counts.append(next(int(line.split()[1]) for line in f if line.startswith("summary:")))
    return counts[1] - counts[0]


def merge_instructions(book, variant):
    """Instructions per merged message (three an order), or None without valgrind."""
    spent = instructions("merge", book, variant)
    return None if spent is None else spent / (3 * CALLGRIND_ORDERS)


def send_instructions(book, variant):
    """Instructions per order_send of a new order, or None without valgrind."""
    spent = instructions("send", book, variant)
    return None if spent is None else spent / CALLGRIND_ORDERS


MEMORY_ORDERS = 10_000


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def malloc_in_use():
    """Bytes malloc has handed out and not had back (glibc), or None elsewhere."""
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except (OSError, AttributeError):
        return None
    mallinfo2.restype = MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def session_freed(make_book, request_cls, messages, measure):
    """What `measure` says comes back when a book that held a session of MEMORY_ORDERS orders goes."""
    book, plan = merge_plan(make_book, request_cls, messages, MEMORY_ORDERS)
    merge(book, plan)
    del plan
    gc.collect()
    holding = measure()
    del book
    gc.collect()
    return (holding - measure()) / MEMORY_ORDERS


def memory_per_order(make_book, request_cls, messages):
    """Bytes a book keeps per order over a session of MEMORY_ORDERS orders, each acknowledged and filled twice:
    (Python's heap by tracemalloc, malloc's in use: native and Python's large blocks, or None)."""
    tracemalloc.start()
    try:
        python = session_freed(make_book, request_cls, messages, lambda: tracemalloc.get_traced_memory()[0])
    finally:
        tracemalloc.stop()
    heap = None if malloc_in_use() is None else session_freed(make_book, request_cls, messages, malloc_in_use)
    return python, heap


def send_time(make_book, request_cls):
    def run():
        book = make_book()
        requests = [request(request_cls, i) for i in range(ORDERS)]
        start = time.perf_counter()
        for r in requests:
            book.order_send(r)
        return (time.perf_counter() - start) / ORDERS
    return best_of(run)


def floor_time(stores):
    """A bare loop of `stores` setattr calls on a record: what writing the fields costs at least."""
    target = DOrderReply()
    names = [f.name for f in DOrderReply.__dataclass_fields__.values()]
    pairs = [(names[i % len(names)], i) for i in range(stores)]

    def run():
        start = time.perf_counter()
        for _ in range(ORDERS):
            for name, value in pairs:
                setattr(target, name, value)
        return (time.perf_counter() - start) / ORDERS
    return best_of(run)


def main():
    opening("replies and fills merged and order frames built a second by the native order books, beside "
            "plain-Python books doing the same work", floor="the attribute stores a merge or a send makes, done by "
            "a bare loop of setattr")
    print(f"{'work':38} {'native/s':>10} {'Python/s':>10} {'ratio':>6} {'native µs':>10} {'floor µs':>9}")
    rows = [
        # (what, native, python, stores per item for the floor)
        ("merge, domestic (ack, 2 fills)", lambda: merge_time(HomeWire, HomeWire.Send200, home_messages),
         lambda: merge_time(PyHomeBook, HomeWire.Send200, home_messages), 22),
        ("merge, foreign (ack, 2 fills)", lambda: merge_time(FarWire, FarWire.Send210, far_messages),
         lambda: merge_time(PyFarBook, FarWire.Send210, far_messages), 30),
        ("order_send, domestic new order", lambda: send_time(HomeWire, HomeWire.Send200),
         lambda: send_time(PyHomeBook, HomeWire.Send200), 31),
        ("order_send, foreign new order", lambda: send_time(FarWire, FarWire.Send210),
         lambda: send_time(PyFarBook, FarWire.Send210), 43),
    ]
    for what, native, python, stores in rows:
        n, p, f = native(), python(), floor_time(stores)
        print(f"{what:38} {1 / n:10.0f} {1 / p:10.0f} {p / n:5.1f}x {n * 1e6:10.2f} {f * 1e6:9.2f}")
        note(what, f"{1 / n:,.0f}/s", p / n, n / f)
    closing()

    for what, measure in ((f"merged message (callgrind, {CALLGRIND_ORDERS} orders: an acknowledgement and two fills "
                           "each)", merge_instructions),
                          (f"order_send of a new order (callgrind, {CALLGRIND_ORDERS} orders)", send_instructions)):
        print()
        print(f"instructions per {what}")
        for variant in MERGES:
            ours = measure("native", variant)
            if ours is None:
                print("  valgrind not found: not measured")
                break
            plain = measure("plain Python", variant)
            print(f"  {variant:>8}: native {ours:9,.0f}   plain Python {plain:9,.0f}   {plain / ours:5.1f}x fewer")

    print()
    print(f"bytes kept per order over a session of {MEMORY_ORDERS:,} orders (acknowledged, filled twice): Python's "
          "heap (tracemalloc) / malloc in use (native and Python's large blocks; the two overlap)")
    for variant, m in MERGES.items():
        figures = [memory_per_order(m[book], m["request"], m["messages"]) for book in ("native", "plain Python")]
        shown = ["{:7,.0f} / {}".format(python, "n/a" if heap is None else f"{heap:7,.0f}") for python, heap in figures]
        print(f"  {variant:>8}: native {shown[0]}   plain Python {shown[1]}")


if __name__ == "__main__":
    if sys.argv[1:2] == ["merge"]:
        merge_child(*sys.argv[2:])
    elif sys.argv[1:2] == ["send"]:
        send_child(*sys.argv[2:])
    else:
        main()
