"""FarWire's own rules: the 40-field two-leg request on the wire, the reply
and fill records, and the foreign merges (narrowing quantities, first-seen
orders, fills for orders the book does not know)."""
import pytest

from trade.wire_messages import RESPONSE310, RESPONSE311, Foreign, body
from velmora.core.common import Common
from velmora.trade.farrecs import FOrderReply
from velmora.trade.farwire import FarWire

SEND210 = ("exectype orderno productkind brokerid investoracno subact exchange symbol maturitymonthyear putorcall "
           "strikeprice side1 symbol2 maturitymonthyear2 putorcall2 strikeprice2 side2 bs ordertype price stopprice "
           "orderqty ordercondition opencloseflag ae odrsrc odrmedia order_src infor_src device pricebase tradedate "
           "ip id oridata signdata note op aeflag loginid").split()


# ---- the request ---------------------------------------------------------------------

def test_fresh_request_body_and_signed_text():
    request = FarWire.Send210()
    assert list(vars(request)) == SEND210
    assert FarWire.convert_to_bytes(request) == (
        b"\x01" * 19 + b"0\x01" * 3 + b"\x01" * 3 + b"s\x01\x01A\x01999\x01" + b"\x01" * 4 + b"N\x01"
        + b"\x01" * 4 + b"0\x01\x01")
    text = FarWire.convert_to_str(request)
    assert text == " " * 19 + "0 0 0 " + " " * 3 + "s  A 999 " + " " * 4 + "N " + "  0  "
    assert len(text) == 48


def test_absent_values_are_empty_in_body_and_signed_text_alike():
    request = FarWire.Send210()
    request.symbol2 = request.note = request.pricebase = None
    fields = FarWire.convert_to_bytes(request).split(b"\x01")
    assert fields[12] == fields[30] == fields[36] == b""
    assert FarWire.convert_to_str(request) == FarWire.convert_to_str(FarWire.Send210())


def test_two_leg_request_byte_for_byte():
    request = FarWire.Send210()
    values = dict(exectype="0", productkind="3", brokerid="F001", investoracno="7654321", exchange="CME",
                  symbol="ES", maturitymonthyear="202503", putorcall="F", side1="B", symbol2="ES",
                  maturitymonthyear2="202506", putorcall2="F", side2="S", bs="B", ordertype="L",
                  price=21614.75, stopprice="21614.75000", orderqty=2, ordercondition="R", pricebase=0,
                  id="New", oridata="signed", signdata="c2ln", note="價差", loginid="user")
    for name, value in values.items():
        setattr(request, name, value)
    expected = [str(getattr(request, n)) for n in SEND210]
    assert FarWire.convert_to_bytes(request) == b"".join(f.encode() + b"\x01" for f in expected)
    signed = [v for n, v in zip(SEND210, expected, strict=True) if n not in ("oridata", "signdata")]
    assert FarWire.convert_to_str(request) == "".join(f + " " for f in signed)
    assert "21614.75 21614.75000 2 " in FarWire.convert_to_str(request)


@pytest.mark.parametrize("symbol2, putorcall, kind", [
    ("", "F", "1"), ("", "C", "2"), ("NQ", "F", "3"), ("NQ", "P", "4"), (None, "F", "1")])
def test_product_kind_of_a_new_order_follows_the_legs(symbol2, putorcall, kind):
    wire = FarWire()
    seq, frame, plain = Foreign.send(wire, symbol2=symbol2, putorcall=putorcall, productkind="9")
    order = wire._SeqData[seq]
    assert order.productkind == kind
    assert (order.pricebase, order.networkid, order.odrsrc, order.rawstatus) == (0, "", "", "1")
    assert plain[20:23] == b"210" and Common.bit_array_to_shift_right(50, frame) == plain


def test_prefix_changes_while_the_count_goes_on():
    wire = FarWire()
    for _ in range(9):
        wire.getseq()
    wire._beginseq = "ZZ999"
    assert wire.getseq() == "ZZ9990010"


# ---- reply and fill records ----------------------------------------------------------------

@pytest.mark.parametrize("cls, names", [(FarWire.Response310, RESPONSE310), (FarWire.Response311, RESPONSE311)])
def test_body_records(cls, names):
    record = cls(body(names) + [""])  # a trailing separator leaves one more, empty, field
    assert list(vars(record)) == names
    with pytest.raises(IndexError):
        cls([""] * (len(names) - 1))
    with pytest.raises(TypeError, match="data"):
        cls(tuple(body(names)))


def test_reply_record_numbers():
    reply = FarWire.Response310(body(RESPONSE310, price="100.25", stopprice="99", orderqty="3", pricebase="2",
                                     strikeprice="4500"))
    assert (reply.price, reply.stopprice, reply.orderqty, reply.pricebase, reply.strikeprice) == (
        100.25, 99.0, 3, 2, "4500")


# ---- reply merge ---------------------------------------------------------------------------------

def known(orderqty=5, nomatchqty=5, matchqty=0, **fields):
    wire = FarWire()
    wire._ordernoData["A1"] = order = FOrderReply(orderqty=orderqty, nomatchqty=nomatchqty, matchqty=matchqty,
                                                  rawstatus="1", **fields)
    return wire, order


@pytest.mark.parametrize("exectype, leaves, cum, after", [
    ("0", 3, 0, ("委託成功", 3, 0, 2)),      # what the report leaves out was taken away
    ("0", 7, 0, ("委託成功", 5, 0, 0)),      # never more working than the order
    ("4", 7, 1, ("刪單成功", 4, 1, 0)),      # what works is what is left...
    ("5", 3, 0, ("減量成功", 3, 0, 2)),
    ("m", 4, 1, ("改價成功", 4, 1, 0)),
    ("1", 2, 3, ("", 2, 3, 0)),              # ...and a fill type changes no status
    ("8", 0, 5, ("", 5, 0, 0)),
])
def test_reply_on_a_known_order(exectype, leaves, cum, after):
    wire, order = known()
    Foreign.reply(wire, "", exectype, "A1", leaves=leaves, cum=cum, price="90", networkid="N1", pricebase="1")
    assert (order.orderstatus, order.nomatchqty, order.matchqty, order.delqty) == after
    assert (order.networkid, order.pricebase, order.rawstatus) == ("N1", 1, "12")
    assert order.price == (90.0 if exectype == "m" else 0.0)
    assert "N1" not in wire._NetWorkidTable  # found by order number: no new key


def test_a_reply_under_a_padded_sequence_finds_the_order_and_leaves_its_seq():
    wire = FarWire()
    seq, _, _ = Foreign.send(wire)
    order = Foreign.reply(wire, seq + " ", "0", "A1", leaves=5)
    assert order is wire._SeqData[seq] and order.seq == seq


@pytest.mark.parametrize("status, code, after", [
    ("拒絕", "E99", ("拒絕", "E99")),
    # A refusal answers the cancel even when it names no status: the cancel is no longer pending.
    ("", "", ("委託成功", "0000")),
])
def test_a_rejected_cancel_takes_the_servers_status(status, code, after):
    wire, order = known(orderstatus="委託成功", statuscode="0000")
    seq = Foreign.send(wire, exectype="4", orderno="A1")[0]
    Foreign.reply(wire, seq + "      ", "8", "A1", statuscode=code, orderstatus=status)
    assert (order.orderstatus, order.statuscode) == after
    assert (order.nomatchqty, order.matchqty) == (5, 0)


def test_delqty_never_negative():
    wire, order = known(orderqty=2, nomatchqty=2, matchqty=0)
    Foreign.reply(wire, "", "4", "A1", leaves=2, cum=1)
    assert order.delqty == 0
    fresh = Foreign.reply(FarWire(), "", "0", "B1", leaves=3, cum=1, qty=2)
    assert fresh.delqty == 0


@pytest.mark.parametrize("exectype, cum, qty, status", [
    ("0", 0, 5, "委託成功"), ("4", 3, 5, "刪單成功"), ("4", 5, 5, "完全成交"), ("4", 0, 5, "刪單成功"),
    ("5", 3, 5, "減量成功"), ("5", 5, 5, "完全成交"), ("5", 0, 5, "減量成功"), ("m", 3, 5, "改價成功"),
    ("m", 5, 5, "完全成交"), ("m", 0, 5, "改價成功"), ("2", 5, 5, ""),
])
def test_reply_for_an_unknown_order(exectype, cum, qty, status):
    wire = FarWire()
    order = Foreign.reply(wire, "", exectype, "B1", leaves=qty - cum, cum=cum, qty=qty, networkid="")
    assert order.orderstatus == status and order.rawstatus == "2"
    assert (order.nomatchqty, order.matchqty, order.delqty) == (qty - cum, cum, 0)
    assert wire._ordernoData["B1"] is order and wire._NetWorkidTable == {} and wire._SeqData == {}


def test_reject_for_an_unknown_order_keeps_default_quantities():
    order = Foreign.reply(FarWire(), "", "8", "B1", leaves=3, cum=2, statuscode="E1", orderstatus="拒絕")
    assert (order.orderstatus, order.statuscode, order.nomatchqty, order.matchqty) == ("拒絕", "E1", 0, 0)


# ---- fill merge -------------------------------------------------------------------------------------

@pytest.mark.parametrize("start, fill, after", [
    ((5, 5, 0), ("1", 3, 2), ("部份成交", 3, 2, 0)),
    ((5, 3, 2), ("2", 0, 5), ("完全成交", 0, 5, 0)),
    ((5, 3, 2), ("1", 4, 1), ("部份成交", 3, 2, 0)),   # late fill: nothing goes backwards
    ((2, 2, 0), ("1", 2, 1), ("部份成交", 1, 1, 0)),   # delqty clamped at 0, the three within the order
    ((5, 5, 0), ("1", 0, 5), ("完全成交", 0, 5, 0)),   # the quantities decide, not the type
    ((5, 5, 0), ("8", 0, 5), ("", 5, 0, 0)),
    ((5, 5, 0), ("0", 3, 2), ("", 3, 2, 0)),
])
def test_fill_rules(start, fill, after):
    wire, order = known(*start)
    Foreign.fill(wire, "", "A1", "X1", 1, fill[1], fill[2], exectype=fill[0], pricebase="3")
    assert (order.orderstatus, order.nomatchqty, order.matchqty, order.delqty) == after
    assert order.pricebase == 3 and order.rawstatus == "12"


def test_fill_fills_an_empty_sequence_only():
    wire, order = known()
    Foreign.fill(wire, "0005      ", "A1", "X1", 1, 4, 1)
    assert order.seq == "0005"  # the order's seq as order_send gives it
    Foreign.fill(wire, "0006      ", "A1", "X2", 1, 3, 2)
    assert order.seq == "0005"


@pytest.mark.parametrize("exectype, leaves, cum, after", [
    ("1", 3, 2, (5, 3, 2, "部份成交")),   # a partial fill is not shown as complete
    ("2", 0, 5, (5, 0, 5, "部份成交")),   # nor is a size guessed from a fill a reason to settle
    ("8", 3, 2, (0, 0, 0, "")),
])
def test_fill_for_an_unknown_order_seeds_the_order_quantity(exectype, leaves, cum, after):
    wire = FarWire()
    order, match = Foreign.fill(wire, "", "B1", "X1", 2, leaves, cum, exectype=exectype, pricebase="1")
    assert (order.orderqty, order.nomatchqty, order.matchqty, order.orderstatus) == after
    assert (order.delqty, order.tradedate, order.pricebase, match.pricebase) == (0, "", 1, 1)
