"""Order-book scenarios both order-message classes share: one table of
steps per scenario, run against the domestic and the foreign book."""
import itertools
import threading

import pytest

from trade.wire_messages import RESPONSE300, RESPONSE310, VARIANTS, Domestic, Foreign, body
from velmora.core.framespec import ServiceSpec
from velmora.trade import farwire, homewire

CONSTANTS = {
    "START": "STAR", "ORDERING": "委託中", "ORDERINGCANCEL": "取消中", "ORDERINGDEL": "減量中",
    "ORDERINGCHANGE": "改價中", "ORDERED": "委託成功", "ORDEREDCANCEL": "刪單成功", "ORDEREDDEL": "減量成功",
    "ORDEREDCHANGE": "改價成功", "MATCHED": "完全成交", "MATCHEDPART": "部份成交", "ORDERED_CODE": "0000",
    "ORDEREDCANCEL_CODE": "0002", "ORDEREDDEL_CODE": "0001", "ORDEREDCHANGE_CODE": "0006",
    "MATCHED_CODE": "0004", "MATCHEDPART_CODE": "0003", "ERR1": "委託傳送失敗", "ERR1_CODE": "ERR1",
    "ERR3": "驗章失敗", "ERR3_CODE": "ERR3", "ERR2": "尚未開盤,委託傳送失敗", "ERR2_CODE": "ERR2",
    "ERR5": "已收盤,委託傳送失敗", "ERR5_CODE": "ERR5", "NEW_ORDER": "0", "CANCEL_ORDER": "4",
    "DELETE_ORDER": "5", "CHANGE_ORDER": "m", "ERROR_REPLY": "8", "PART_MATCH": "1", "FULL_MATCH": "2",
    "ODRSRC": "s", "ODRMEDIA": "", "ORDER_SRC": "A", "INFOR_SRC": "999",
}

variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)


@variants
def test_constants_in_order_and_exact(v):
    names = [n for n in vars(v.wire) if n.isupper()]
    assert names == list(CONSTANTS)
    for name, value in CONSTANTS.items():
        assert getattr(v.wire, name) == value and type(getattr(v.wire, name)) is str
    assert not hasattr(v.wire, "ERR4")


@variants
def test_a_new_book_is_empty_and_shares_nothing(v):
    a, b = v.wire(), v.wire()
    for name in ("_SeqData", "_NewSeqData", "_ordernoData", "_matchData", "_NetWorkidTable"):
        assert getattr(a, name) == {} and getattr(a, name) is not getattr(b, name)
    assert (a._order_current_serial, a._beginseq) == (0, "")
    assert a._lock.acquire(blocking=False) and (a._lock.release() is None)
    assert a.getseq() == "0001" and b.getseq() == "0001" and a.getseq() == "0002"


@variants
@pytest.mark.parametrize("prefix, counter, expected, wrapped", [
    ("", 0, "0001", False),
    ("", 9999, "10000", False),
    ("AB123", 0, "AB1230001", False),
    ("AB123", 9999, "AB12310000", False),
    ("AB123", 99999, "AB1230001", True),   # six digits would be cut by the 10-byte field
    ("ABCDEF", 9999, "ABCDEF0001", True),  # the longest prefix leaves four digits
    ("", 9999999999, "0001", True),
    ("", 2**64 - 1, "0001", True),       # the top of the counter's range starts again at 1, not 0
])
def test_sequence_numbers_fit_the_header_field(v, prefix, counter, expected, wrapped):
    wire = v.wire()
    heard = []
    wire._beginseq, wire._order_current_serial, wire._on_seq_wrap = prefix, counter, heard.append
    assert wire.getseq() == expected
    assert bool(heard) == wrapped
    if wrapped:
        assert wire._order_current_serial == 1 and expected in heard[0]


@variants
@pytest.mark.parametrize("prefix", ["ABCDEFG", "ÀBCDEF"])  # seven bytes, in seven or six characters
def test_a_prefix_that_leaves_no_room_for_four_digits_is_refused(v, prefix):
    wire = v.wire()
    wire._beginseq = prefix
    with pytest.raises(ValueError, match=f"^序號前綴 {prefix!r} 超過 6 位元組$"):
        wire.getseq()
    with pytest.raises(ValueError):
        v.send(wire)
    assert wire._order_current_serial == 0 and wire._SeqData == {}  # no number drawn, nothing entered
    wire._beginseq = "ABCDEF"
    assert wire.getseq() == "ABCDEF0001"


def enter_requests(v, wire, held):
    """Files a new order (acknowledged) or a cancel of the latest order under each
    serial of `held`; returns what each number names in the book."""
    named, orderno = {}, None
    for serial, kind in held.items():
        wire._order_current_serial = serial - 1
        if kind == "order":
            orderno = f"A{serial}"
            seq = v.send(wire)[0]
            named[seq] = v.reply(wire, seq, "0", orderno, leaves=5)
        else:
            seq = v.send(wire, exectype="4", orderno=orderno)[0]
            named[seq] = wire._NewSeqData[seq]
    return named


# Under a six-byte prefix the counter runs 1..9999. Each row: the orders and
# cancels the book holds by serial, then the draws of new orders (the counter
# set first where given) and the serials they go out under; the wraps the
# owner hears of.
WRAPS = [
    ("nothing held", {}, [(9999, 1), (None, 2)], 1),
    ("1 and 2 held", {1: "order", 2: "cancel"}, [(9999, 3), (None, 4)], 1),
    ("held past the first free", {1: "order", 2: "cancel", 4: "cancel"}, [(9999, 3), (None, 5)], 1),
    ("the skip wraps again", {9999: "order", 1: "cancel"}, [(9999, 2), (9997, 9998), (None, 3)], 2),
]


@variants
@pytest.mark.parametrize("held, draws, wraps", [w[1:] for w in WRAPS], ids=[w[0] for w in WRAPS])
def test_after_a_wrap_a_number_the_book_still_holds_is_passed_over(v, held, draws, wraps):
    wire = v.wire()
    wire._beginseq = "ABCDEF"
    named = enter_requests(v, wire, held)
    heard = []
    wire._on_seq_wrap = heard.append
    drawn = []
    for counter, _ in draws:
        if counter is not None:
            wire._order_current_serial = counter
        drawn.append(v.send(wire)[0])
    assert drawn == [f"ABCDEF{serial:04d}" for _, serial in draws]
    assert wire._order_current_serial == draws[-1][1]
    assert len(heard) == wraps
    for seq, record in named.items():  # the earlier orders and requests keep their numbers
        assert (wire._SeqData.get(seq) or wire._NewSeqData.get(seq)) is record


@variants
def test_when_the_book_holds_every_number_none_is_drawn(v):
    wire = v.wire()
    wire._beginseq = "ABCDEF"
    seq = v.send(wire)[0]
    order = v.reply(wire, seq, "0", "A1", leaves=5)
    for serial in range(2, 10000):  # half of them pending cancels
        (wire._SeqData if serial % 2 else wire._NewSeqData)[f"ABCDEF{serial:04d}"] = order
    held = (dict(wire._SeqData), dict(wire._NewSeqData))
    heard = []
    wire._order_current_serial, wire._on_seq_wrap = 9999, heard.append
    with pytest.raises(ValueError, match="^序號前綴 'ABCDEF' 的 9999 個序號皆在使用中$"):
        wire.getseq()
    with pytest.raises(ValueError, match="皆在使用中"):
        v.send(wire)
    assert wire._order_current_serial == 9999 and heard == []
    assert (wire._SeqData, wire._NewSeqData) == held
    del wire._NewSeqData["ABCDEF5000"]  # that cancel was taken back
    assert v.send(wire)[0] == "ABCDEF5000" and len(heard) == 1
    with pytest.raises(ValueError, match="皆在使用中"):
        wire.getseq()


@variants
def test_sequence_numbers_are_distinct_across_threads(v):
    wire = v.wire()
    seen = []
    threads = [threading.Thread(target=lambda: seen.extend(wire.getseq() for _ in range(500))) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(10)
    assert len(set(seen)) == 2000 and wire._order_current_serial == 2000


class RecordingLock:
    """A lock-like object a user gave the book: a draw takes and gives it back."""

    def __init__(self):
        self.calls = []

    def acquire(self):
        self.calls.append("acquire")
        return True

    def release(self):
        self.calls.append("release")


@variants
def test_a_draw_waits_while_python_code_holds_the_books_lock(v):
    wire = v.wire()
    v.send(wire)
    drawn = []
    with wire._lock:
        t = threading.Thread(target=lambda: drawn.append(v.send(wire)[0]))
        t.start()
        t.join(0.2)
        assert t.is_alive() and drawn == [] and wire._order_current_serial == 1
    t.join(10)
    assert drawn == ["0002"]


@variants
def test_what_is_put_in_the_books_place_between_draws_is_what_the_next_draw_uses(v):
    wire = v.wire()
    assert v.send(wire)[0] == "0001"
    wire._beginseq, wire._order_current_serial, wire._lock = "AB", 41, RecordingLock()
    assert v.send(wire)[0] == "AB0042" and wire._order_current_serial == 42
    assert wire._lock.calls == ["acquire", "release"]


@variants
def test_a_class_that_takes_over_the_books_attributes_is_honoured_from_then_on(v):
    class Book(v.wire):
        pass

    wire = Book()
    assert wire.getseq() == "0001"
    stored = []
    Book._beginseq = property(lambda self: "PX")
    Book._order_current_serial = property(lambda self: 7, lambda self, value: stored.append(value))
    assert wire.getseq() == "PX0008" and stored == [8]


# ---- the life of an order -------------------------------------------------------

# (step, expected orderstatus, statuscode, nomatchqty, matchqty, delqty, rawstatus per variant)
LIFE = [
    ("ack", "委託成功", "0000", 5, 0, 0, {"home": "12", "far": "12"}),
    ("fill 2", "部份成交", "0003", 3, 2, 0, {"home": "124", "far": "122"}),
    ("fill 3", "完全成交", "0004", 0, 5, 0, {"home": "1244", "far": "1222"}),
]


def run_step(v, wire, seq, step):
    if step == "ack":
        return v.reply(wire, seq + "      ", "0", "A0001", leaves=5, qty=5)
    if step == "fill 2":
        return v.fill(wire, seq + "      ", "A0001", "X1", 2, 3, 2, exectype="1")
    return v.fill(wire, seq + "      ", "A0001", "X2", 3, 0, 5, exectype="2")[0]


@variants
def test_new_ack_partial_full(v):
    wire = v.wire()
    seq, frame, plain = v.send(wire)
    order = wire._SeqData[seq]
    assert (order.orderstatus, order.statuscode, order.rawstatus, order.seq) == ("委託中", "STAR", "1", seq)
    for step, status, code, unmatched, matched, deleted, raw in LIFE:
        result = run_step(v, wire, seq, step)
        if isinstance(result, tuple):
            result = result[0]
        assert result is order
        assert (order.orderstatus, order.statuscode) == (status, code), step
        assert (order.nomatchqty, order.matchqty, order.delqty) == (unmatched, matched, deleted), step
        assert order.rawstatus == raw[v.name], step
    assert wire._ordernoData["A0001"] is order and set(wire._matchData) == {"X1", "X2"}


@variants
def test_fill_record_carries_the_fill(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order, match = v.fill(wire, seq, "A0001", "X1", 2, 3, 2, networkid="N1")
    assert (match.matchseq, match.matchqty, match.matchprice, match.orderno) == ("X1", 2, 100.5, "A0001")
    assert match.mdate and order.networkid == "N1"


@variants
def test_fill_before_acknowledgement(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order, _ = v.fill(wire, seq, "A0001", "X1", 2, 3, 2)
    # nothing was cancelled: what is not filled still works
    assert (order.orderstatus, order.nomatchqty, order.matchqty, order.delqty) == ("部份成交", 3, 2, 0)
    # the acknowledgement the server sent before the fill, arriving after it
    assert v.reply(wire, seq, "0", "A0001", leaves=5, serial="1") is order
    assert (order.orderstatus, order.statuscode, order.nomatchqty, order.matchqty, order.delqty) == (
        "部份成交", "0003", 3, 2, 0)


@variants
def test_the_days_reports_again_after_a_reconnection_change_nothing(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    day = [lambda: v.reply(wire, seq, "0", "A0001", leaves=5, serial="1"),
           lambda: v.fill(wire, seq, "A0001", "X1", 2, 3, 2),
           lambda: v.fill(wire, seq, "A0001", "X2", 3, 0, 5, exectype="2")]
    order = day[0]()
    for report in day[1:]:
        report()
    state = (order.orderstatus, order.statuscode, order.nomatchqty, order.matchqty, order.delqty, order.rawstatus)
    assert state[:5] == ("完全成交", "0004", 0, 5, 0)
    assert [report() for report in day] == [None, None, None]  # the desk tells nobody
    assert (order.orderstatus, order.statuscode, order.nomatchqty, order.matchqty, order.delqty,
            order.rawstatus) == state


# (request, reply kwargs, marks while in flight, final status, code, nomatch, del, raw per variant)
CHANGES = [
    ("4", dict(befs=5, leaves=0), ("取消中", "0002", "1"), ("刪單成功", "0002", 0, 5),
     {"home": "13E", "far": "12"}),
    ("5", dict(befs=5, leaves=3), ("減量中", "0001", "12"), ("減量成功", "0001", 3, 2),
     {"home": "123", "far": "122"}),
    ("m", dict(leaves=5, price="101"), ("改價中", "0006", "1"), ("改價成功", "0006", 5, 0),
     {"home": "13E", "far": "12"}),
]


@variants
@pytest.mark.parametrize("exectype, reply, marks, final, raw", CHANGES, ids=["cancel", "reduce", "change"])
def test_cancel_reduce_change(v, exectype, reply, marks, final, raw):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order = v.reply(wire, seq, "0", "A0001", leaves=5)
    change_seq, _, _ = v.send(wire, exectype=exectype, orderno="A0001", price=101, note="改")
    assert wire._NewSeqData[change_seq] is order and change_seq not in wire._SeqData
    assert (order.orderstatus, order.statuscode, order.rawstatus, order.note) == (*marks, "改")
    assert order.seq == seq  # the order keeps the number of the request that made it
    if exectype == "m":
        assert order.price == 101
    v.reply(wire, change_seq, exectype, "A0001", **reply)
    assert (order.orderstatus, order.statuscode, order.nomatchqty, order.delqty) == final
    assert order.rawstatus == raw[v.name]


@variants
def test_change_request_for_an_order_the_book_lacks(v):
    wire = v.wire()
    with pytest.raises(KeyError):
        v.send(wire, exectype="4", orderno="NOPE")
    assert wire._order_current_serial == 1 and wire._NewSeqData == {}
    seq, _, _ = v.send(wire, exectype="9")  # unknown type: a frame, no mark
    assert seq == "0002" and wire._SeqData == {} and wire._NewSeqData == {}


@variants
def test_upper_case_m_is_a_price_change(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order = v.reply(wire, seq, "0", "A0001", leaves=5)
    v.send(wire, exectype="M", orderno="A0001", price=99)
    assert (order.orderstatus, order.price) == ("改價中", 99)


# ---- statuses that never go back ----------------------------------------------------

class Day:
    """One order of `qty` lots as its user and the server make it: requests
    go through order_send, answers name the request they answer. Every reply
    and fill must reach the user with the order's one record."""

    def __init__(self, v, qty=5):
        self.v, self.wire, self.qty = v, v.wire(), qty
        self.seq = v.send(self.wire, qty=qty, price=100)[0]
        self.requests = {}
        self.handed = []
        self.serials = (str(n) for n in itertools.count(1))
        self.execids = (f"F{n}" for n in itertools.count(1))

    @property
    def order(self):
        return self.wire._ordernoData.get("A1") or self.wire._SeqData[self.seq]

    def reached(self, record):
        """What on_reply and on_match hand over: always the order's one live record."""
        assert record is self.order and all(r is record for r in self.handed)
        self.handed.append(record)
        return record

    def ack(self, leaves=None, seq=None):
        return self.reached(self.v.reply(self.wire, self.seq if seq is None else seq, "0", "A1", qty=self.qty,
                                         leaves=self.qty if leaves is None else leaves, price="100",
                                         serial=next(self.serials)))

    def fill(self, qty, leaves, cum, seq=None):
        exectype = "1" if leaves else "2"
        order, _ = self.v.fill(self.wire, self.seq if seq is None else seq, "A1", next(self.execids), qty,
                               leaves, cum, exectype=exectype)
        return self.reached(order)

    def request(self, exectype, **terms):
        self.requests[exectype] = self.v.send(self.wire, exectype=exectype, orderno="A1", **terms)[0]

    def answer(self, exectype, reply_type=None, seq=None, **values):
        """The answer to the user's request `exectype` (of `reply_type`, "8" for a refusal), or
        under `seq` to one made elsewhere."""
        seq = self.requests[exectype] if seq is None else seq
        values.setdefault("serial", next(self.serials))
        return self.reached(self.v.reply(self.wire, seq, reply_type or exectype, "A1", qty=self.qty, **values))

    def refuse(self, exectype, cum=0):
        return self.answer(exectype, "8", statuscode="E8", orderstatus="不可刪單", cum=cum)

    def state(self):
        o = self.order
        return o.orderstatus, (o.matchqty, o.nomatchqty, o.delqty)

    def shows(self, status):
        assert self.order.orderstatus == status, self.state()


def both(status):
    return {"home": status, "far": status}


# (what happens, the status it ends in per variant, matchqty, nomatchqty, delqty)
SETTLED = [
    ("reduced, then the rest filled",
     lambda d: (d.ack(), d.request("5"), d.answer("5", befs=5, leaves=3), d.fill(3, 0, 3)),
     both("完全成交"), (3, 0, 2)),
    ("reduced and the rest filled, the reduction answered last",
     # the fill shows two lots taken away: until the answer that took them comes, it does not settle
     lambda d: (d.ack(), d.request("5"), d.fill(3, 0, 3), d.answer("5", befs=5, leaves=3, cum=3)),
     both("減量成功"), (3, 0, 2)),
    ("a reduction that crossed the last fill, answered after it",
     lambda d: (d.ack(), d.request("5"), d.fill(5, 0, 5), d.answer("5", befs=0, leaves=0, cum=5)),
     both("完全成交"), (5, 0, 0)),
    ("a reduction answered after the cancel",
     lambda d: (d.ack(), d.request("4"), d.request("5"), d.answer("4", befs=5, leaves=0),
                d.answer("5", befs=5, leaves=3)),
     both("刪單成功"), (0, 0, 5)),
    ("a price change from elsewhere answered after the cancel",
     lambda d: (d.ack(), d.request("4"), d.answer("4", befs=5, leaves=0),
                d.answer("m", seq="", leaves=5, price="90")),
     both("刪單成功"), (0, 0, 5)),
    ("a cancel that crossed the last fill, refused after it",
     lambda d: (d.ack(), d.request("4"), d.fill(5, 0, 5), d.refuse("4", cum=5)),
     both("完全成交"), (5, 0, 0)),
    ("a cancel sent after the last fill, refused",
     lambda d: (d.ack(), d.fill(5, 0, 5), d.request("4"), d.refuse("4", cum=5)),
     both("完全成交"), (5, 0, 0)),
    ("a cancel sent after the last fill, failed in the middle tier",
     lambda d: (d.ack(), d.fill(5, 0, 5), d.request("4"), d.wire.parse_error("E001", "x", d.requests["4"])),
     both("完全成交"), (5, 0, 0)),
    ("a fill that was on its way when the cancel was confirmed",
     lambda d: (d.ack(), d.request("4"), d.answer("4", befs=3, leaves=0, cum=2), d.fill(2, 3, 2)),
     both("刪單成功"), (2, 0, 3)),
    ("a cancel whose fill was on its way, confirmed after it",
     lambda d: (d.ack(), d.request("4"), d.fill(2, 3, 2), d.answer("4", befs=3, leaves=0, cum=2)),
     both("刪單成功"), (2, 0, 3)),
    ("a fill before the acknowledgement, then the user's reduction",
     lambda d: (d.fill(2, 3, 2), d.request("5"), d.answer("5", befs=3, leaves=2, cum=2)),
     both("減量成功"), (2, 2, 1)),
    ("a fill before the acknowledgement, then the user's reduction refused",
     lambda d: (d.fill(2, 3, 2), d.request("5"), d.refuse("5", cum=2)),
     both("不可刪單"), (2, 3, 0)),
    ("a fill before the acknowledgement, then a cancel nobody here asked for",
     lambda d: (d.fill(2, 3, 2), d.answer("4", seq="", befs=3, leaves=0, cum=2)),
     both("刪單成功"), (2, 0, 3)),
    ("fills before the acknowledgement, the user's cancel, the acknowledgement last",
     lambda d: (d.fill(4, 2, 4), d.request("4"), d.answer("4", befs=2, leaves=0, cum=4), d.ack(leaves=6)),
     both("刪單成功"), (4, 0, 2), 6),
    ("a fill before the acknowledgement, the user's price change, the acknowledgement last",
     lambda d: (d.fill(1, 1, 1), d.request("m", price=101), d.answer("m", leaves=1, cum=1, price="101"),
                d.ack(leaves=2)),
     {"home": "部份成交", "far": "改價成功"}, (1, 1, 0), 2),
]


# Orders first met in a fill without a sequence number whose user then goes on: (what happens, the
# status and quantities at the end). What the user already holds must stay the live record, and a
# request still outstanding stays pending across the join.
KEPT_LIVE = [
    ("the user's cancel confirmed after the acknowledgement",
     lambda d: (d.fill(2, 3, 2, seq=""), d.ack(), d.request("4"), d.shows("取消中"),
                d.answer("4", befs=3, leaves=0, cum=2)),
     both("刪單成功"), (2, 0, 3)),
    ("the user's cancel sent before the acknowledgement, confirmed after it",
     lambda d: (d.fill(2, 3, 2, seq=""), d.request("4"), d.ack(), d.shows("取消中"),
                d.answer("4", befs=3, leaves=0, cum=2)),
     both("刪單成功"), (2, 0, 3)),
    ("the user's reduction sent before the acknowledgement, answered after it",
     lambda d: (d.fill(2, 3, 2, seq=""), d.request("5"), d.ack(), d.shows("減量中"),
                d.answer("5", befs=3, leaves=1, cum=2)),
     both("減量成功"), (2, 1, 2)),
]


# The first fill arrives without a sequence number after lots were taken away, so the record it makes
# guesses the order's size too small. (what happens, the status at the end, matchqty, nomatchqty, delqty)
GUESSED = [
    ("the rest filled after a reduction made elsewhere, the reduction and the acknowledgement late",
     lambda d: (d.fill(1, 0, 1, seq=""), d.answer("5", seq="", befs=6, leaves=1), d.ack()),
     {"home": "減量成功", "far": "完全成交"}, (1, 0, 5), 6),
    ("a fill after a reduction made elsewhere, the reduction late, then the user's cancel",
     lambda d: (d.fill(1, 2, 1, seq=""), d.answer("5", seq="", befs=6, leaves=3), d.request("4"),
                d.shows("取消中"), d.answer("4", befs=2, leaves=0, cum=1), d.ack()),
     both("刪單成功"), (1, 0, 5), 6),
    ("a fill after a reduction made elsewhere, cancelled elsewhere, the reduction late",
     lambda d: (d.fill(1, 3, 1, seq=""), d.answer("4", seq="", befs=3, leaves=0, cum=1),
                d.answer("5", seq="", befs=6, leaves=4), d.ack()),
     both("刪單成功"), (1, 0, 5), 6),
]


CASES = SETTLED + KEPT_LIVE + GUESSED


@variants
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_a_status_follows_what_the_quantities_say(v, case):
    what, events, status, quantities, *qty = case
    day = Day(v, *qty)
    events(day)
    assert day.state() == (status[v.name], quantities)


# What reaches an order's record, each under a padded header seq as frames carry it.
OWN_SEQ_STEPS = [
    ("its acknowledgement", lambda d: d.ack(seq=d.seq + "      ")),
    ("a fill", lambda d: d.fill(1, 4, 1, seq=d.seq + "      ")),
    ("a price change answered", lambda d: (d.request("m", price=99),
                                           d.answer("m", seq=d.requests["m"] + "      ", leaves=4, cum=1))),
    ("a cancel refused", lambda d: (d.request("4"), d.refuse("4", cum=1))),
    ("a cancel answered", lambda d: (d.request("4"),
                                     d.answer("4", seq=d.requests["4"] + "      ", befs=4, leaves=0, cum=1))),
]


@variants
def test_the_orders_record_keeps_the_seq_order_send_returned(v):
    day = Day(v)
    for what, step in OWN_SEQ_STEPS:
        step(day)
        assert day.order.seq == day.seq, what


@variants
def test_an_order_that_settled_keeps_its_terms_and_shows_no_pending_request(v):
    day = Day(v)
    day.ack(), day.fill(5, 0, 5)
    for exectype in "45m":
        day.request(exectype, price=90)
        assert (day.order.orderstatus, day.order.price) == ("完全成交", 100)
    day.answer("m", leaves=0, cum=5, price="90")
    assert (day.order.orderstatus, day.order.price) == ("完全成交", 100)


# ---- what arrives before the order number is filed --------------------------------------

# (what arrives before the acknowledgement, the status then, matchqty, nomatchqty, delqty)
EARLY = [
    ("a fill without a sequence number", lambda d: d.v.fill(d.wire, "", "A1", "X1", 2, 3, 2),
     "部份成交", (2, 3, 0)),
    ("two fills without a sequence number",
     lambda d: (d.v.fill(d.wire, "", "A1", "X1", 2, 3, 2), d.v.fill(d.wire, "", "A1", "X2", 1, 2, 3)),
     "部份成交", (3, 2, 0)),
    ("a cancel made elsewhere", lambda d: d.answer("4", seq="ZZ0009", befs=5, leaves=0), "刪單成功", (0, 0, 5)),
    ("a fill without a sequence number, then the rest reduced elsewhere",
     lambda d: (d.v.fill(d.wire, "", "A1", "X1", 2, 3, 2), d.answer("5", seq="", befs=3, leaves=0, cum=2)),
     "減量成功", (2, 0, 3)),
    ("a cancel made elsewhere after a fill",
     lambda d: (d.v.fill(d.wire, "", "A1", "X1", 2, 3, 2), d.answer("4", seq="", befs=3, leaves=0, cum=2)),
     "刪單成功", (2, 0, 3)),
]


@variants
@pytest.mark.parametrize("case", EARLY, ids=[c[0] for c in EARLY])
def test_what_arrived_before_the_order_number_joins_the_orders_record(v, case):
    what, early, status, quantities = case
    day = Day(v)
    early(day)
    made = day.wire._ordernoData["A1"]
    assert made is not day.wire._SeqData[day.seq]  # the book could not tell whose order it was
    order = day.ack()
    # The record the user was handed stays the order's one record, with the order's own terms.
    assert order is made and order.seq == day.seq and (order.orderqty, order.price) == (5, 100)
    assert day.state() == (status, quantities)
    records = [r for name in ("_SeqData", "_NewSeqData", "_ordernoData", "_NetWorkidTable")
               for r in getattr(day.wire, name).values()]
    assert all(r is order for r in records)


@variants
def test_a_request_made_while_the_order_had_two_records_reaches_the_one(v):
    day = Day(v)
    v.fill(day.wire, "", "A1", "X1", 2, 3, 2)
    day.request("4")
    order = day.ack()
    assert day.wire._NewSeqData[day.requests["4"]] is order
    day.answer("4", befs=3, leaves=0, cum=2)
    assert day.state() == ("刪單成功", (2, 0, 3))
    assert v.fill(day.wire, "", "A1", "X1", 2, 3, 2) is None and day.state() == ("刪單成功", (2, 0, 3))


@variants
def test_a_request_whose_send_failed_while_its_order_became_one_record_is_taken_back_from_it(v):
    day = Day(v)
    v.fill(day.wire, "", "A1", "X1", 2, 3, 2)
    day.request("4")
    order = day.ack()  # merged while the desk was sending the cancel
    assert day.wire._revert_send(day.requests["4"]) is True
    assert day.requests["4"] not in day.wire._NewSeqData
    assert day.state() == ("部份成交", (2, 3, 0)) and order is day.order


# ---- answers the repeat guard must tell apart --------------------------------------------

# An answer, and one that differs in a single thing the book tells replies apart by.
BASE_ANSWER = dict(exectype="m", seq="", serial="7", leaves=5, cum=0, price="100", ordertime="093000",
                   statuscode="0006")
TWINS = [("seq", "0009"), ("serial", "8"), ("exectype", "8")]
FOREIGN_TWINS = [("ordertime", "093001"), ("price", "101"), ("leaves", 4), ("cum", 1), ("statuscode", "0001")]


@pytest.mark.parametrize("v, name, value", [(v, *t) for v in VARIANTS for t in TWINS] +
                         [(Foreign, *t) for t in FOREIGN_TWINS], ids=lambda x: getattr(x, "name", str(x)))
def test_answers_that_differ_in_what_tells_them_apart_each_reach_the_user(v, name, value):
    day = Day(v)
    day.ack()
    twins = [BASE_ANSWER, {**BASE_ANSWER, name: value}]

    def send(answer):
        values = dict(answer)
        return v.reply(day.wire, values.pop("seq"), values.pop("exectype"), "A1", **values)
    assert [send(a) for a in twins] == [day.order, day.order]
    assert [send(a) for a in twins] == [None, None]  # each again: a repeat


@variants
def test_answers_without_a_sequence_number_that_say_the_same_again(v):
    day = Day(v)
    day.ack()
    changes = [("101", "5"), ("100", "6"), ("101", "7")]  # made elsewhere, within one second
    for price, serial in changes:
        day.answer("m", seq="", leaves=5, price=price, ordertime="0930", serial=serial)
    assert day.order.price == 101
    for price, serial in changes:  # the day again after a reconnection
        assert v.reply(day.wire, "", "m", "A1", leaves=5, price=price, ordertime="0930", serial=serial) is None
    assert day.order.price == 101
    for serial in ("8", "9"):  # a cancel refused twice
        day.request("4")
        assert day.order.orderstatus == "取消中"
        day.answer("4", "8", seq="", statuscode="E8", orderstatus="不可刪單", ordertime="0931", serial=serial)
        assert (day.order.orderstatus, day.order.statuscode) == ("不可刪單", "E8")


# ---- orders the book does not know ----------------------------------------------

@variants
def test_reply_for_an_unknown_order_is_filed_under_every_key(v):
    wire = v.wire()
    extra = {"orinetworkid": "N9"} if v is Domestic else {"networkid": "N9"}
    order = v.reply(wire, "ZZ0005    ", "0", "B0001", leaves=4, qty=4, **extra)
    assert wire._SeqData["ZZ0005"] is order and wire._ordernoData["B0001"] is order
    assert wire._NetWorkidTable["N9"] is order
    assert order.seq == "ZZ0005    " and (order.orderstatus, order.nomatchqty) == ("委託成功", 4)


@variants
def test_unknown_reply_never_files_under_an_empty_order_number_nor_replaces_a_request(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    mine = wire._SeqData[seq]
    other = v.reply(wire, seq + "      ", "8", "", statuscode="E1", orderstatus="拒絕") if v is Foreign else \
        v.reply(wire, seq + "      ", "8", "", statuscode="E1", orderstatus="拒絕", oriseq="")
    assert "" not in wire._ordernoData
    if other is not mine:
        assert wire._SeqData[seq] is mine


@variants
def test_fill_for_an_unknown_order(v):
    wire = v.wire()
    order, match = v.fill(wire, "QQ0001 ", "C0001", "X9", 2, 3, 2, networkid="N7")
    assert wire._SeqData["QQ0001"] is order and wire._ordernoData["C0001"] is order
    assert wire._NetWorkidTable["N7"] is order and wire._matchData["X9"] is match
    assert (order.price, order.nomatchqty, order.matchqty) == (100.5, 3, 2)


# ---- look-ups by sequence number ---------------------------------------------------

@variants
def test_padded_header_sequence_finds_the_request_and_files_its_order_number(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order, _ = v.fill(wire, seq + "      ", "A0001", "X1", 1, 4, 1, networkid="N1")
    assert order is wire._SeqData[seq]
    assert wire._ordernoData["A0001"] is order
    # Only the foreign book files an order under its fill's network id.
    assert wire._NetWorkidTable == ({"N1": order} if v is Foreign else {})
    assert len(wire._SeqData) == 1


# ---- repeats -----------------------------------------------------------------------

@variants
def test_a_fill_is_merged_once(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    v.reply(wire, seq, "0", "A0001", leaves=5)
    order, _ = v.fill(wire, seq, "A0001", "X1", 2, 3, 2)
    before = (order.matchqty, order.nomatchqty, order.rawstatus, dict(wire._matchData))
    assert v.fill(wire, seq, "A0001", "X1", 2, 3, 2) is None
    assert (order.matchqty, order.nomatchqty, order.rawstatus, dict(wire._matchData)) == before


@variants
def test_an_empty_fill_id_is_never_a_repeat(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    assert v.fill(wire, seq, "A0001", "", 1, 4, 1) is not None
    assert v.fill(wire, seq, "A0001", "", 1, 3, 2) is not None
    assert "" not in wire._matchData


@variants
def test_a_fill_whose_merge_failed_can_come_again(v, monkeypatch):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    wire._SeqData[seq].orderqty = "five"  # a record the merge cannot compute with
    with pytest.raises(TypeError):
        v.fill(wire, seq, "A0001", "X1", 2, 3, 2, exectype="2")
    assert "X1" not in wire._matchData
    wire._SeqData[seq].orderqty = 5
    assert v.fill(wire, seq, "A0001", "X1", 2, 3, 2, exectype="2") is not None


@variants
def test_a_reply_whose_merge_failed_can_come_again(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    wire._SeqData[seq].orderqty = "five"  # a record the merge cannot compute with
    with pytest.raises(TypeError):
        v.reply(wire, seq, "5", "A0001", befs=5, leaves=3, serial="1")
    wire._SeqData[seq].orderqty = 5
    assert v.reply(wire, seq, "5", "A0001", befs=5, leaves=3, serial="1") is wire._SeqData[seq]
    assert v.reply(wire, seq, "5", "A0001", befs=5, leaves=3, serial="1") is None


# ---- error frames ---------------------------------------------------------------------

@variants
def test_error_frames_mark_the_request(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    v.reply(wire, seq, "0", "A0001", leaves=5)
    cancel_seq, _, _ = v.send(wire, exectype="4", orderno="A0001")
    order = wire.parse_error("E001   ", "xyz", cancel_seq)
    assert order is wire._ordernoData["A0001"]
    assert (order.orderstatus, order.statuscode) == ("中台回覆錯誤:E001    xyz", "9999")
    assert wire.parse_error("E001", "x", "") is None and wire.parse_error("E001", "x", "9999") is None
    assert wire.parse_error("E002", "again", seq + "  ") is order


REFUSALS = {"an error frame": lambda d: d.wire.parse_error("E001", "x", d.requests["m"]),
            "a refusal": lambda d: d.refuse("m")}


@pytest.mark.parametrize("v, refusal", [(v, "an error frame") for v in VARIANTS] + [(Foreign, "a refusal")],
                         ids=lambda x: getattr(x, "name", x))
def test_a_refused_price_change_leaves_the_terms_the_order_works_at(v, refusal):
    day = Day(v)
    day.ack()
    terms = lambda: (day.order.price, day.order.ordertype, day.order.ordercondition)  # noqa: E731
    working = terms()
    day.request("m", price=77, ordertype="M", ordercondition="I")
    assert terms() == (77, "M", "I")
    REFUSALS[refusal](day)
    assert terms() == working
    day.request("m", price=90, ordertype="L", ordercondition="R")
    day.answer("m", leaves=5, price="90", ordertype="L", ordercondition="R")
    assert terms() == (90, "L", "R")  # a confirmed change keeps the new terms


# ---- requests that never left ---------------------------------------------------------

@variants
def test_a_request_refused_for_a_separator_draws_no_number(v):
    wire = v.wire()
    with pytest.raises(ValueError, match="U\\+0001"):
        v.send(wire, note="a\x01b")
    assert wire._order_current_serial == 0 and wire._SeqData == {}


@variants
def test_a_frame_that_fails_to_build_leaves_the_book_alone(v, monkeypatch):
    module = homewire if v is Domestic else farwire
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order = v.reply(wire, seq, "0", "A0001", leaves=5)

    class Broken:
        HOMEDESK_ORDER = FARDESK_ORDER = "200"

        @staticmethod
        def msg(function, seq, body):
            raise OSError("no frame")

    monkeypatch.setattr(module, "ServiceSpec", Broken)
    with pytest.raises(OSError):
        v.send(wire, exectype="4", orderno="A0001")
    with pytest.raises(OSError):
        v.send(wire)
    assert (order.orderstatus, order.rawstatus) == ("委託成功", "12")
    assert wire._NewSeqData == {} and list(wire._SeqData) == [seq]


@variants
def test_revert_takes_back_what_a_request_marked(v):
    wire = v.wire()
    seq, _, _ = v.send(wire, price=100)
    order = v.reply(wire, seq, "0", "A0001", leaves=5)
    before = (order.orderstatus, order.statuscode, order.rawstatus, order.price, order.ordertype,
              order.ordercondition, order.note)
    change_seq, _, _ = v.send(wire, exectype="m", orderno="A0001", price=90, ordertype="L",
                              ordercondition="I", note="n")
    assert wire._revert_send(change_seq) is True
    assert (order.orderstatus, order.statuscode, order.rawstatus, order.price, order.ordertype,
            order.ordercondition, order.note) == before
    assert change_seq not in wire._NewSeqData
    assert wire._revert_send(change_seq) is False

    new_seq, _, _ = v.send(wire)
    fresh = wire._SeqData[new_seq]
    assert wire._revert_send(new_seq) is True
    assert new_seq not in wire._SeqData
    assert (fresh.orderstatus, fresh.statuscode) == ("委託傳送失敗", "ERR1")


@variants
@pytest.mark.parametrize("exectype, terms", [
    ("4", {}),
    ("5", {}),
    ("m", {"price": 90, "ordertype": "M", "ordercondition": "I"}),
])
def test_revert_keeps_a_fill_merged_during_the_send(v, exectype, terms):
    wire = v.wire()
    seq, _, _ = v.send(wire, price=100, ordertype="L", ordercondition="R", note="first")
    order = v.reply(wire, seq, "0", "A0001", leaves=5)
    terms_before = (order.price, order.ordertype, order.ordercondition, order.note)
    rawstatus_before = order.rawstatus
    change_seq, _, _ = v.send(wire, exectype=exectype, orderno="A0001", note="n", **terms)
    # The desk sends without the book: a fill arrives meanwhile, then the write fails.
    assert v.fill(wire, seq, "A0001", "X1", qty=2, leaves=3, cum=2) is not None
    merged = (order.orderstatus, order.statuscode, order.matchqty, order.nomatchqty)
    assert merged[:3] == ("部份成交", "0003", 2)
    assert wire._revert_send(change_seq) is True
    assert (order.orderstatus, order.statuscode, order.matchqty, order.nomatchqty) == merged
    assert (order.price, order.ordertype, order.ordercondition, order.note) == terms_before
    # The fill's markers stay, behind those the request had replaced.
    assert order.rawstatus.startswith(rawstatus_before) and order.rawstatus != rawstatus_before
    assert change_seq not in wire._NewSeqData


def marked_fields(order):
    return (order.orderstatus, order.statuscode, order.rawstatus, order.price, order.ordertype,
            order.ordercondition, order.note)


@variants
@pytest.mark.parametrize("take_back", list(itertools.permutations(range(3))), ids=str)
def test_failed_sends_taken_back_in_any_order_leave_the_order_as_it_was(v, take_back):
    wire = v.wire()
    seq, _, _ = v.send(wire, price=100)
    order = v.reply(wire, seq, "0", "A0001", leaves=5)
    before = marked_fields(order)
    # Three threads' requests whose writes all fail, taken back in the order the failures are heard.
    seqs = [v.send(wire, exectype=exectype, orderno="A0001", price=price, note=exectype)[0]
            for exectype, price in (("4", 100), ("5", 100), ("m", 90))]
    assert [wire._revert_send(seqs[i]) for i in take_back] == [True] * 3
    assert marked_fields(order) == before and wire._NewSeqData == {}


@variants
def test_revert_of_a_new_order_the_server_answered_keeps_it(v):
    wire = v.wire()
    seq, _, _ = v.send(wire)
    order = v.reply(wire, seq, "0", "A0001", leaves=5)
    assert wire._revert_send(seq) is True
    assert wire._SeqData[seq] is order and (order.orderstatus, order.statuscode) == ("委託成功", "0000")


@variants
def test_only_the_latest_1024_requests_can_be_taken_back(v):
    wire = v.wire()
    seqs = [v.send(wire)[0] for _ in range(1025)]
    assert wire._revert_send(seqs[0]) is False
    assert wire._SeqData[seqs[0]].orderstatus == "委託中"
    assert wire._revert_send(seqs[1]) is True and wire._revert_send(seqs[-1]) is True


# ---- threads --------------------------------------------------------------------------

@variants
def test_orders_and_replies_from_several_threads(v):
    wire = v.wire()
    sent, errors = [], []
    done = threading.Event()

    def order():
        try:
            for _ in range(200):
                sent.append(v.send(wire)[0])
        except Exception as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    def replies():
        n = 0
        while not done.is_set() or n < len(sent):
            if n < len(sent):
                seq = sent[n]
                v.reply(wire, seq, "0", f"O{seq}", leaves=5)
                n += 1
    threads = [threading.Thread(target=order) for _ in range(4)]
    merger = threading.Thread(target=replies)
    merger.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    done.set()
    merger.join(30)
    assert not errors and len(sent) == 800 and len(set(sent)) == 800
    assert len(wire._SeqData) == 800 and len(wire._ordernoData) == 800
    for seq, order in wire._SeqData.items():
        assert wire._ordernoData[f"O{seq}"] is order
        assert (order.orderstatus, order.rawstatus, order.seq) == ("委託成功", "12", seq)


# ---- received frames ------------------------------------------------------------------

def big5_frame(v, fields, encode):
    frame, plain = ServiceSpec.msg("300" if v is Domestic else "310", b"0001", "\x01".join(fields).encode("big5"))
    return frame if encode == "1" else plain[:33] + b"0" + plain[34:]


@variants
@pytest.mark.parametrize("encode", ["1", "0"])
def test_reply_records_from_big5_bodies(v, encode):
    names = RESPONSE300 if v is Domestic else RESPONSE310
    fields = body(names, exectype="0", orderno="A0001", orderstatus="委託成功", note="備註", orderqty=3)
    decoded = v.wire._body_fields(big5_frame(v, fields, encode))
    assert decoded == fields
    reply = (v.wire.Response300 if v is Domestic else v.wire.Response310)(decoded)
    assert (reply.orderstatus, reply.orderqty) == ("委託成功", 3)


@variants
def test_body_fields_keep_a_trailing_empty_field_and_refuse_bad_big5(v):
    assert v.wire._body_fields(big5_frame(v, ["a", "b", ""], "1")) == ["a", "b", ""]
    assert v.wire._body_fields(big5_frame(v, [""], "0")) == [""]
    bad = big5_frame(v, ["x"], "0")
    with pytest.raises(UnicodeDecodeError):
        v.wire._body_fields(bad[:50] + b"\xa4\x01" + bad[-1:])
    with pytest.raises(ValueError):
        v.wire._body_fields(b"0" * 20)


@variants
def test_a_hook_calling_back_into_a_busy_book_fails_instead_of_hanging(v):
    wire = v.wire()
    wire._beginseq, wire._order_current_serial = "AB123", 99999
    wire._on_seq_wrap = lambda text: wire.parse_error("E1", "x", "0001")
    with pytest.raises(RuntimeError, match="already in use"):
        v.send(wire)
    assert wire._SeqData == {}
    wire._on_seq_wrap = None
    assert v.send(wire)[0] == "AB1230002"


@variants
def test_record_classes_are_read_from_the_module_when_used(v, monkeypatch):
    module = homewire if v is Domestic else farwire
    name = "DOrderReply" if v is Domestic else "FOrderReply"
    original = getattr(module, name)

    class Traced(original):
        pass

    seq, _, _ = v.send(v.wire())  # the fast maker has seen the original class
    monkeypatch.setattr(module, name, Traced)
    wire = v.wire()
    seq, _, _ = v.send(wire)
    assert type(wire._SeqData[seq]) is Traced
    monkeypatch.setattr(module, name, original)
    seq, _, _ = v.send(wire)
    assert type(wire._SeqData[seq]) is original and wire._SeqData[seq].rawstatus == "1"


@variants
def test_a_thread_waiting_for_the_book_lets_others_run(v):
    wire = v.wire()
    wire._beginseq, wire._order_current_serial = "AB123", 99999
    inside, release = threading.Event(), threading.Event()

    def hold_the_book(text):  # runs inside order_send, the book lock held
        inside.set()
        release.wait(10)

    wire._on_seq_wrap = hold_the_book
    sender = threading.Thread(target=lambda: v.send(wire))
    sender.start()
    assert inside.wait(10)
    merged = []
    merger = threading.Thread(target=lambda: merged.append(v.reply(wire, "", "0", "Z1", leaves=1)))
    merger.start()
    merger.join(0.2)
    assert merger.is_alive() and not merged  # waits for the book, without holding the interpreter
    release.set()  # this thread still runs Python while the merger waits
    sender.join(10)
    merger.join(10)
    assert merged and wire._ordernoData["Z1"] is merged[0]
