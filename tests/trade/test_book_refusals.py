"""Error frames, refusals and requests that never left, in both order
books: what a request marked is taken back."""

import itertools

import pytest

from trade.book_day import Day
from trade.wire_messages import VARIANTS, Domestic, Foreign
from velmora.trade import farwire, homewire

variants = pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)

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
