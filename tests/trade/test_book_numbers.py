"""The order books' numbers: their constants, and the sequence numbers
requests go out under, drawn from several threads and after a wrap."""

import threading

import pytest

from trade.wire_messages import VARIANTS

variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)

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
