"""HomeWire's own rules: the 29-field request on the wire, the reply and fill
records, and the domestic status machine (acknowledgements after fills, the
"9948" freeze, reply repeats)."""
import pytest
from hypothesis import given
from hypothesis import strategies as st

from trade.wire_messages import RESPONSE300, RESPONSE301, Domestic, body
from velmora.core.common import Common
from velmora.trade import homewire
from velmora.trade.homerecs import DOrderReply
from velmora.trade.homewire import HomeWire

SEND200 = ("exectype orderno productkind brokerid investoracno subact productid bs ordertype price orderqty "
           "ordercondition opencloseflag ae odrsrc odrmedia order_src infor_src device flowgroup tradedate ip id "
           "oridata signdata note op aeflag loginid").split()


# ---- the request ---------------------------------------------------------------------

def test_fresh_request_body_and_signed_text():
    request = HomeWire.Send200()
    assert list(vars(request)) == SEND200
    assert HomeWire.convert_to_bytes(request).hex() == (
        "01010101010101010130013001010101730101410139393901010101014e0101010101300101")
    assert HomeWire.convert_to_str(request) == "         0 0    s  A 999     N   0  "


class Text(str):
    """A text of the caller's own kind."""


@pytest.mark.parametrize("value, text", [
    (21730.0, "21730.0"), (21614.75, "21614.75"), (1e16, "1e+16"), (1e-05, "1e-05"), (-0.0, "-0.0"),
    (float("inf"), "inf"), (0, "0"), (-(2**63), str(-(2**63))), (2**63, str(2**63)), (10**30, "1" + "0" * 30),
    (True, "True"), (None, "None"), ("21730.50", "21730.50"), ("", ""), ("台指", "台指"), (Text("TXF"), "TXF"),
])
def test_text_form_of_a_value(value, text):
    request = HomeWire.Send200()
    request.price = value
    assert HomeWire.convert_to_bytes(request).split(b"\x01")[9] == text.encode()
    assert HomeWire.convert_to_str(request).split(" ")[9] == text


@given(st.floats() | st.integers())
def test_a_numbers_text_form_is_its_str(value):
    request = HomeWire.Send200()
    request.price = value
    assert HomeWire.convert_to_str(request).split(" ")[9] == str(value)


def test_note_signature_and_blanks():
    request = HomeWire.Send200()
    request.note, request.productid = "測試", "TXF A4"
    request.oridata, request.signdata = "signed text", "c2ln"
    fields = HomeWire.convert_to_bytes(request).split(b"\x01")
    assert fields[25] == "測試".encode() and fields[6] == b"TXF A4" and fields[23:25] == [b"signed text", b"c2ln"]
    text = HomeWire.convert_to_str(request)
    assert "signed" not in text and "c2ln" not in text and "測試 " in text


def test_source_fields_take_the_class_constants_when_made(monkeypatch):
    monkeypatch.setattr(HomeWire, "ODRSRC", "t")
    assert HomeWire.Send200().odrsrc == "t"


def test_a_lone_surrogate_cannot_be_encoded():
    request = HomeWire.Send200()
    request.note = "\ud800"
    with pytest.raises(UnicodeEncodeError):
        HomeWire.convert_to_bytes(request)


def test_new_order_record_and_frame():
    wire = HomeWire()
    wire._beginseq = "AB123"
    request = HomeWire.Send200()
    for name, value in dict(exectype="0", orderno="", productkind="1", brokerid="F000", investoracno="1234567",
                            subact="01", productid="TXFA4", bs="B", ordertype="L", price=21730.0, orderqty=2,
                            ordercondition="R", opencloseflag="0", ae="ae", loginid="user", note="n",
                            op="op", device="dev").items():
        setattr(request, name, value)
    seq, frame, plain = wire.order_send(request)
    assert seq == "AB1230001"
    assert plain[10:20] == b"AB1230001 " and plain[20:23] == b"200"
    assert plain[50:-1] == HomeWire.convert_to_bytes(request) and plain[-1:] == b"\n"
    assert Common.bit_array_to_shift_right(50, frame) == plain
    order = wire._SeqData[seq]
    assert type(order) is DOrderReply
    expected = dict(seq=seq, orderno="", productkind="1", brokerid="F000", investoracno="1234567", subact="01",
                    productid="TXFA4", bs="B", ordertype="L", price=21730.0, orderqty=2, ordercondition="R",
                    opencloseflag="0", matchqty=0, nomatchqty=0, delqty=0, statuscode="STAR",
                    orderstatus="委託中", ae="ae", odrmedia="", order_src="A", op="op", aeflag="0",
                    loginid="user", note="n", rawstatus="1", odrsrc="", networkid="")
    assert {k: getattr(order, k) for k in expected} == expected
    assert len(order.tradedate) == 8 and len(order.ordertime) == 8 and len(order.mdate) == 19


def test_reduce_unfreezes_and_keeps_history():
    wire = HomeWire()
    wire._ordernoData["A1"] = order = DOrderReply(statuscode="9948", rawstatus="124", orderqty=5)
    request = HomeWire.Send200()
    request.exectype, request.orderno = "5", "A1"
    wire.order_send(request)
    assert (order.statuscode, order.orderstatus, order.rawstatus, order.orderqty) == ("0001", "減量中", "124", 5)


# ---- reply and fill records --------------------------------------------------------------

def test_reply_record_from_a_body():
    items = body(RESPONSE300, price="21730.5", orderqty="3", opencloseflag=" ", oriseq="0001      ")
    reply = HomeWire.Response300(items)
    assert [n for n in vars(reply)] == RESPONSE300
    assert (reply.oriseq, reply.price, reply.orderqty, reply.opencloseflag) == ("0001", 21730.5, 3, " ")
    assert HomeWire.Response300(items + ["x"] * 4).oriseq == "0001"
    assert HomeWire.Response300.__doc__ == "回報資料" and HomeWire.Response301.__doc__ == "成回"


@pytest.mark.parametrize("cls, size", [(HomeWire.Response300, 36), (HomeWire.Response301, 32)])
def test_short_or_foreign_bodies_are_refused(cls, size):
    with pytest.raises(IndexError):
        cls([""] * (size - 1))
    with pytest.raises(TypeError, match="data"):
        cls(tuple([""] * size))
    with pytest.raises(TypeError, match="data"):
        cls(None)


def test_fill_record_numbers():
    fill = HomeWire.Response301(body(RESPONSE301, matchprice="100.5", matchqty="2", leavesqty="3", cumqty="2",
                                     matchprice1="100.5", matchqty1="1", matchprice2="98.0", matchqty2="1"))
    assert type(fill.matchprice) is float and fill.matchprice2 == 98.0
    assert all(type(getattr(fill, n)) is int for n in ("matchqty", "befsqty", "leavesqty", "cumqty",
                                                       "matchqty1", "matchqty2"))


def test_records_read_common_when_they_are_built(monkeypatch):
    class Halving:
        parse_float = staticmethod(lambda text: float(text) / 2)
        parse_number = staticmethod(lambda text: 7)

    monkeypatch.setattr(homewire, "Common", Halving)
    reply = HomeWire.Response300(body(RESPONSE300, price="10"))
    assert (reply.price, reply.orderqty) == (5.0, 7)


# ---- reply merge ---------------------------------------------------------------------------

# exectype, condition, (orderqty, matchqty, nomatchqty, delqty), history, expected status, expected history
ACKNOWLEDGEMENTS = [
    ("0", "R", (5, 0, 5, 0), "1", "委託成功", "12"),
    ("4", "R", (5, 2, 3, 0), "12", "刪單成功", "123"),
    ("5", "R", (5, 2, 3, 0), "12", "減量成功", "123"),
    ("5", "I", (5, 2, 3, 0), "12", "減量成功", "123"),   # lots still work: the reduction's own status
    ("5", "R", (5, 0, 0, 5), "12", "刪單成功", "123"),
    ("5", "R", (5, 0, 3, 0), "12", "減量成功", "123"),
    ("m", "R", (5, 2, 3, 0), "1", "改價成功", "13E"),
    ("m", "R", (5, 5, 0, 0), "12", "完全成交", "123"),
    ("m", "R", (5, 0, 5, 0), "12", "改價成功", "123"),
    ("1", "R", (5, 0, 5, 0), "12", "", "12"),
    # a fill came before the new order's acknowledgement ("e"), which reads differently
    ("0", "R", (5, 2, 3, 0), "14e", "部份成交", "14e2"),
    ("0", "R", (5, 5, 0, 0), "14e", "完全成交", "14e2"),
    ("0", "R", (5, 0, 5, 0), "14e", "委託成功", "14e2"),
    ("0", "R", (5, 0, 5, 1), "14e", "委託成功", "14e2"),
    ("0", "I", (5, 2, 3, 0), "14e", "部份成交", "14e2"),  # lots still work: nothing is final yet
    ("0", "F", (5, 5, 0, 0), "14e", "完全成交", "14e2"),
    ("0", "X", (5, 2, 3, 0), "14e", "部份成交", "14e2"),
    ("0", "R", (5, 2, 3, 0), "1", "部份成交", "12"),   # fills the book holds came first, "e" or not
    # other acknowledgements read as without "e": a confirmed request is never left pending
    ("4", "I", (5, 2, 3, 0), "14e", "刪單成功", "14e3E"),
    ("4", "R", (5, 2, 3, 0), "14e", "刪單成功", "14e3E"),
    ("m", "I", (5, 5, 0, 0), "14e", "完全成交", "14e3E"),
    ("m", "F", (5, 2, 3, 0), "14e", "改價成功", "14e3E"),
    ("m", "R", (5, 5, 0, 0), "14e", "完全成交", "14e3E"),
    ("m", "R", (5, 2, 3, 0), "14e", "改價成功", "14e3E"),
    ("5", "R", (5, 2, 3, 0), "14e", "減量成功", "14e3E"),
]


def known(quantities, history, **fields):
    wire = HomeWire()
    orderqty, matchqty, nomatchqty, delqty = quantities
    wire._ordernoData["A1"] = order = DOrderReply(orderqty=orderqty, matchqty=matchqty, nomatchqty=nomatchqty,
                                                  delqty=delqty, rawstatus=history, **fields)
    return wire, order


@pytest.mark.parametrize("exectype, condition, quantities, history, status, after", ACKNOWLEDGEMENTS)
def test_acknowledgement_status_table(exectype, condition, quantities, history, status, after):
    wire, order = known(quantities, history)
    Domestic.reply(wire, "", exectype, "A1", leaves=quantities[2], qty=quantities[0], ordercondition=condition)
    assert (order.orderstatus, order.rawstatus) == (status, after)


@pytest.mark.parametrize("quantities, befs, leaves, after", [
    ((5, 0, 5, 0), 5, 3, (2, 3)),      # reduced by two
    ((5, 3, 2, 0), 5, 0, (2, 0)),      # nothing left: what was open is taken away, no more
    ((0, 0, 0, 1), 5, 3, (2, 3)),      # no order quantity: what the answer took and left
])
def test_reduce_acknowledgement_quantities(quantities, befs, leaves, after):
    wire, order = known(quantities, "12")
    Domestic.reply(wire, "", "5", "A1", befs=befs, leaves=leaves, qty=quantities[0])
    assert (order.delqty, order.nomatchqty) == after


@pytest.mark.parametrize("exectype", ["4", "5"])
@pytest.mark.parametrize("book", ["known", "unknown"])
def test_an_answer_whose_befsqty_is_below_its_leavesqty_takes_nothing_away(exectype, book):
    wire = known((5, 0, 5, 0), "12")[0] if book == "known" else HomeWire()
    order = Domestic.reply(wire, "", exectype, "A1", befs=0, leaves=2, qty=5)  # befsqty left blank
    assert order.delqty == 0 and 0 <= order.nomatchqty <= order.orderqty - order.matchqty


def test_error_reply_and_the_9948_freeze():
    wire, order = known((5, 0, 5, 0), "12")
    Domestic.reply(wire, "", "8", "A1", statuscode="9948", orderstatus="暫停", leaves=0)
    assert (order.orderstatus, order.statuscode, order.rawstatus, order.nomatchqty) == ("暫停", "9948", "125", 5)
    Domestic.reply(wire, "", "0", "A1", leaves=4, qty=5, orinetworkid="N1", ordertime="10:00:00")
    assert (order.orderstatus, order.rawstatus, order.nomatchqty, order.ordertime) == ("暫停", "125", 4, "10:00:00")
    assert wire._NetWorkidTable["N1"] is order
    Domestic.fill(wire, "", "A1", "X1", 2, 2, 2, exectype="1")
    assert (order.statuscode, order.matchqty, order.rawstatus) == ("9948", 2, "1254")
    assert wire.parse_error("E1     ", "x", "") is None


def test_an_error_reply_after_a_fill_before_the_acknowledgement_leaves_the_fills_status():
    wire = HomeWire()
    seq, _, _ = Domestic.send(wire)
    order, _ = Domestic.fill(wire, seq, "A1", "X1", 2, 3, 2)
    assert Domestic.reply(wire, seq, "8", "A1", statuscode="9948", orderstatus="暫停", serial="1") is order
    assert (order.orderstatus, order.statuscode, order.rawstatus) == ("部份成交", "0003", "14e5")
    Domestic.reply(wire, seq, "0", "A1", leaves=5, serial="2")
    assert (order.orderstatus, order.statuscode, order.rawstatus) == ("部份成交", "0003", "14e52")


def test_error_reply_for_an_unknown_order_has_its_status_and_no_marker():
    wire = HomeWire()
    order = Domestic.reply(wire, "0009 ", "8", "Z1", statuscode="E123", orderstatus="拒絕", oriseq="")
    assert (order.orderstatus, order.statuscode, order.rawstatus, order.nomatchqty) == ("拒絕", "E123", "", 0)


@pytest.mark.parametrize("exectype, status, history, delqty", [
    ("0", "委託成功", "2", 0), ("4", "刪單成功", "3E", 2), ("5", "減量成功", "3E", 2), ("m", "改價成功", "3E", 0),
    ("1", "", "", 0)])
def test_reply_for_an_unknown_order(exectype, status, history, delqty):
    wire = HomeWire()
    order = Domestic.reply(wire, "", exectype, "Z1", befs=5, leaves=3, oriseq="", opencloseflag=" ")
    assert (order.orderstatus, order.rawstatus, order.delqty, order.nomatchqty) == (status, history, delqty, 3)
    assert order.opencloseflag == "" and wire._ordernoData["Z1"] is order


def test_a_reply_sent_again_is_merged_once():
    wire, order = known((5, 0, 5, 0), "12")
    assert Domestic.reply(wire, "", "5", "A1", befs=5, leaves=4, serial="0007") is order
    assert Domestic.reply(wire, "", "5", "A1", befs=5, leaves=4, serial="0007") is None
    assert (order.delqty, order.rawstatus) == (1, "123")
    Domestic.reply(wire, "", "5", "A1", befs=4, leaves=3, serial="0008")
    assert order.delqty == 2
    # Without a serial a reply is told apart by its fields: the same one again is a repeat.
    assert Domestic.reply(wire, "", "5", "A1", befs=3, leaves=2) is order
    assert Domestic.reply(wire, "", "5", "A1", befs=3, leaves=2) is None
    assert Domestic.reply(wire, "", "5", "A1", befs=2, leaves=1) is order
    assert order.delqty == 4


def test_rejects_of_two_orders_without_numbers_reach_both():
    wire = HomeWire()
    first, _, _ = Domestic.send(wire)
    second, _, _ = Domestic.send(wire)
    for seq in (first, second):
        order = Domestic.reply(wire, seq, "8", "", statuscode="E1", orderstatus="拒絕", serial="1")
        assert order is wire._SeqData[seq] and (order.orderstatus, order.statuscode) == ("拒絕", "E1")


def test_a_cancel_acknowledgement_reusing_the_new_orders_serial_is_merged():
    wire = HomeWire()
    seq, _, _ = Domestic.send(wire)
    order = Domestic.reply(wire, seq, "0", "A1", leaves=5, serial="3")
    cancel, _, _ = Domestic.send(wire, exectype="4", orderno="A1")
    assert Domestic.reply(wire, cancel, "4", "A1", befs=5, leaves=0, serial="3") is order
    assert (order.orderstatus, order.delqty, order.nomatchqty) == ("刪單成功", 5, 0)
    assert Domestic.reply(wire, cancel, "4", "A1", befs=5, leaves=0, serial="3") is None


# ---- fill merge -------------------------------------------------------------------------------

@pytest.mark.parametrize("quantities, history, fill, after", [
    ((5, 2, 3, 0), "12", (3, "2"), ("完全成交", 5, 0, "124")),
    ((5, 0, 5, 0), "12", (2, "1"), ("部份成交", 2, 3, "124")),
    ((5, 0, 5, 0), "1", (2, "1"), ("部份成交", 2, 3, "14e")),
    ((0, 0, 0, 0), "12", (2, "1"), ("部份成交", 2, 0, "124")),  # no size known: nothing settles it
    ((5, 0, 5, 0), "12", (2, "8"), ("", 0, 5, "124")),
    ((5, 0, 5, 0), "12", (2, "0"), ("", 2, 3, "124")),
])
def test_fill_rules(quantities, history, fill, after):
    wire, order = known(quantities, history)
    Domestic.fill(wire, "", "A1", "X1", fill[0], 0, 0, exectype=fill[1])
    assert (order.orderstatus, order.matchqty, order.nomatchqty, order.rawstatus) == after


def test_fills_of_an_order_the_book_does_not_know_count_once_whatever_their_order():
    wire = HomeWire()
    order, _ = Domestic.fill(wire, "", "Z1", "X2", 1, 0, 3, exectype="2")  # the later fill first
    # the fill's cumulative figure tells what filled in all
    assert (order.orderqty, order.matchqty, order.nomatchqty, order.orderstatus) == (3, 3, 0, "")
    Domestic.fill(wire, "", "Z1", "X1", 2, 1, 2)
    # a size guessed from fills is never a reason to settle
    assert (order.matchqty, order.nomatchqty, order.orderstatus) == (3, 0, "部份成交")


def test_fill_for_an_unknown_order_keeps_the_initial_status():
    wire = HomeWire()
    order, match = Domestic.fill(wire, "", "Z1", "X1", 2, 3, 2, matchprice1="100.5", matchprice2="98.0")
    assert (order.orderstatus, order.statuscode, order.rawstatus) == ("", "", "4E")
    assert (match.matchpricefoot1, match.matchpricefoot2, match.note) == (100.5, 98.0, "")
