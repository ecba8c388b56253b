"""Reply and fill bodies of both order services, built from the fields a test
names, and one adapter per order book so the shared scenarios read the same
for the domestic and the foreign variant."""
from velmora.trade.farwire import FarWire
from velmora.trade.homewire import HomeWire

RESPONSE300 = ("tradeseq networkid orinetworkid exectype ordertime orderno productkind brokerid investoracno "
               "subact productid bs ordertype price orderqty ordercondition opencloseflag befsqty leavesqty "
               "statuscode orderstatus ordernoserialno orderreplyserialno ae odrsrc odrmedia order_src flowgroup "
               "tradedate acccountdate note op aeflag loginid sourcecode oriseq").split()
RESPONSE301 = ("tradeseq networkid orinetworkid exectype matchtime orderno productkind brokerid investoracno "
               "subact productid bs matchprice matchqty opencloseflag befsqty leavesqty cumqty execid ae "
               "productid1 bs1 matchprice1 matchqty1 productid2 bs2 matchprice2 matchqty2 cuttype flowgroup "
               "tradedate accountdate").split()
CONTRACT = ("exchange symbol maturitymonthyear putorcall strikeprice side1 symbol2 maturitymonthyear2 putorcall2 "
            "strikeprice2 side2").split()
RESPONSE310 = (["tradeseq", "networkid", "exectype", "ordertime", "orderno", "productkind", "brokerid",
                "investoracno", "subact"] + CONTRACT +
               ("bs ordertype price stopprice orderqty ordercondition opencloseflag befsqty leavesqty cumqty "
                "statuscode orderstatus ae odrsrc odrmedia order_src tradedate pricebase note op aeflag "
                "loginid").split())
RESPONSE311 = (["tradeseq", "networkid", "exectype", "matchtime", "orderno", "productkind", "brokerid",
                "investoracno", "subact"] + CONTRACT +
               ("bs opencloseflag matchprice matchqty befsqty leavesqty cumqty ae exectranstype execid ordexecid "
                "tradedate pricebase").split())
NUMERIC = {"price", "orderqty", "befsqty", "leavesqty", "cumqty", "matchprice", "matchqty", "matchprice1",
           "matchqty1", "matchprice2", "matchqty2", "stopprice", "pricebase"}


def body(names, **values):
    """The list of body texts: named fields as given (numbers as text), others empty or 0."""
    unknown = set(values) - set(names)
    assert not unknown, unknown
    return [str(values[n]) if n in values else ("0" if n in NUMERIC else "") for n in names]


class Domestic:
    name = "home"
    wire = HomeWire
    fill_marker = "4"

    @staticmethod
    def send(wire, exectype="0", orderno="", qty=5, price=100, note="", **extra):
        request = HomeWire.Send200()
        request.exectype, request.orderno, request.orderqty, request.price = exectype, orderno, qty, price
        request.productid, request.investoracno, request.note = "TXFA4", "1234567", note
        for key, value in extra.items():
            setattr(request, key, value)
        return wire.order_send(request)

    @staticmethod
    def reply(wire, seq, exectype, orderno, leaves=0, befs=0, cum=0, qty=5, serial="", **extra):
        fields = dict(exectype=exectype, orderno=orderno, leavesqty=leaves, befsqty=befs, orderqty=qty,
                      oriseq=seq.strip(), orderreplyserialno=serial, investoracno="1234567",
                      ordercondition="R")
        fields.update(extra)
        return wire.parse_reply(HomeWire.Response300(body(RESPONSE300, **fields)), seq)

    @staticmethod
    def fill(wire, seq, orderno, execid, qty, leaves, cum, exectype="1", **extra):
        fields = dict(exectype=exectype, orderno=orderno, execid=execid, matchqty=qty, leavesqty=leaves,
                      cumqty=cum, matchprice="100.5", investoracno="1234567")
        fields.update(extra)
        return wire.parse_match(HomeWire.Response301(body(RESPONSE301, **fields)), seq)


class Foreign:
    name = "far"
    wire = FarWire
    fill_marker = "2"

    @staticmethod
    def send(wire, exectype="0", orderno="", qty=5, price=100, note="", **extra):
        request = FarWire.Send210()
        request.exectype, request.orderno, request.orderqty, request.price = exectype, orderno, qty, price
        request.exchange, request.symbol, request.putorcall = "CME", "ES", "F"
        request.investoracno, request.note = "7654321", note
        for key, value in extra.items():
            setattr(request, key, value)
        return wire.order_send(request)

    @staticmethod
    def reply(wire, seq, exectype, orderno, leaves=0, befs=0, cum=0, qty=5, serial="", **extra):
        fields = dict(exectype=exectype, orderno=orderno, leavesqty=leaves, befsqty=befs, cumqty=cum,
                      orderqty=qty, investoracno="7654321")
        fields.update(extra)
        return wire.parse_reply(FarWire.Response310(body(RESPONSE310, **fields)), seq)

    @staticmethod
    def fill(wire, seq, orderno, execid, qty, leaves, cum, exectype="1", **extra):
        fields = dict(exectype=exectype, orderno=orderno, execid=execid, matchqty=qty, leavesqty=leaves,
                      cumqty=cum, matchprice="100.5", investoracno="7654321")
        fields.update(extra)
        return wire.parse_match(FarWire.Response311(body(RESPONSE311, **fields)), seq)


VARIANTS = [Domestic, Foreign]
