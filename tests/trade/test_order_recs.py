"""The order record modules: field order, defaults the order book relies on,
text forms and keyword construction."""
import dataclasses

import pytest

from velmora.trade import farrecs, homerecs

QUANTITIES = ("orderqty", "nomatchqty", "matchqty", "delqty")

RECORDS = [
    (homerecs.DOrderObject, "actno subactno productid bs ordertype price orderqty ordercondition "
                            "opencloseflag homedesk note"),
    (homerecs.DReplaceObject, "replacetype orderno orderqty actno note ordertype price ordercondition"),
    (homerecs.DOrderResponse, "issend errorcode errormsg note seq"),
    (homerecs.DQueryReplyResponse, "ok error data"),
    (homerecs.DQueryMatchResponse, "ok error data"),
    (homerecs.DOrderReply, "brokerid investoracno networkid ordertime orderno subact productkind productid "
                           "bs ordertype price orderqty nomatchqty matchqty delqty ordercondition "
                           "opencloseflag ae odrsrc odrmedia order_src tradedate note op aeflag loginid "
                           "mdate orderstatus statuscode seq rawstatus"),
    (homerecs.DMatchReply, "brokerid investoracno networkid matchtime orderno subact productkind productid "
                           "bs matchprice matchqty matchseq matchpricefoot1 matchpricefoot2 note"),
    (farrecs.FOrderObject, "actno subactno exchange symbol maturitymonthyear putorcall strikeprice symbol2 "
                           "maturitymonthyear2 putorcall2 strikeprice2 side1 side2 bs ordertype price "
                           "stopprice orderqty ordercondition opencloseflag homedesk note"),
    (farrecs.FReplaceObject, "replacetype actno orderno ordercondition ordertype price stopprice orderqty note"),
    (farrecs.FOrderResponse, "issend errorcode errormsg note seq"),
    (farrecs.FQueryReplyResponse, "ok error data"),
    (farrecs.FQueryMatchResponse, "ok error data"),
    (farrecs.FOrderReply, "brokerid investoracno networkid ordertime orderno subact productkind exchange "
                          "symbol maturitymonthyear putorcall strikeprice symbol2 maturitymonthyear2 "
                          "putorcall2 strikeprice2 side1 side2 bs ordertype price stopprice orderqty "
                          "nomatchqty matchqty delqty pricebase ordercondition opencloseflag ae odrsrc "
                          "odrmedia order_src tradedate note op aeflag loginid mdate orderstatus "
                          "statuscode seq rawstatus"),
    (farrecs.FMatchReply, "brokerid investoracno networkid matchtime orderno subact productkind exchange "
                          "symbol maturitymonthyear putorcall strikeprice symbol2 maturitymonthyear2 "
                          "putorcall2 strikeprice2 side1 side2 bs matchprice matchqty matchseq pricebase "
                          "note mdate"),
]


@pytest.mark.parametrize("record, names", RECORDS, ids=lambda r: getattr(r, "__name__", ""))
def test_fields_in_order_and_every_one_defaulted(record, names):
    assert [f.name for f in dataclasses.fields(record)] == names.split()
    empty = record()
    for f in dataclasses.fields(record):
        value = getattr(empty, f.name)
        if f.name in QUANTITIES or f.name in ("matchqty", "pricebase"):
            assert value == 0 and type(value) is int
        elif f.name in ("issend", "ok"):
            assert value is False
        elif f.name == "data":
            assert value is None
        elif f.type == "str":
            assert value == ""


@pytest.mark.parametrize("module, reply, match", [
    (homerecs, "DOrderReply", "DMatchReply"), (farrecs, "FOrderReply", "FMatchReply")])
def test_book_records_start_empty_and_are_mutable(module, reply, match):
    order = getattr(module, reply)()
    assert order.rawstatus == "" and order.orderstatus == "" and order.statuscode == ""
    order.rawstatus += "1"
    order.orderqty = 5
    assert (order.rawstatus, order.orderqty) == ("1", 5)
    assert getattr(module, reply)().rawstatus == ""  # nothing shared between instances
    assert getattr(module, match)().matchseq == ""
    assert bool(order)  # a record never tests false


def test_text_form_is_the_begin_log_line():
    response = homerecs.DOrderResponse(issend=True, note="ordertest", seq="0002")
    assert str(response) == ("DOrderResponse(issend=True, errorcode='', errormsg='', note='ordertest', "
                             "seq='0002')")
    order = farrecs.FOrderObject(actno="123", price=21614.75, orderqty=2)
    assert str(order).startswith("FOrderObject(actno='123', subactno='', exchange=''")
    assert "price=21614.75, stopprice=0, orderqty=2" in str(order)


def test_history_responses_take_keywords_and_unknown_keywords_fail():
    reply = homerecs.DQueryReplyResponse(ok=True, error="", data=[homerecs.DOrderReply()])
    assert reply.ok and len(reply.data) == 1
    with pytest.raises(TypeError):
        farrecs.FQueryMatchResponse(ok=True, bogus=1)


def test_history_fill_keeps_json_values_and_defaults_elsewhere():
    fill = farrecs.FMatchReply()
    for key, value in {"brokerid": "F001", "matchprice": 100.5, "note": None}.items():
        setattr(fill, key, value)
    assert (fill.brokerid, fill.matchprice, fill.note) == ("F001", 100.5, None)
    assert fill.productkind == "" and fill.mdate == ""
