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


class Variant:
    """One order book as the shared scenarios drive it: a request with the
    variant's product fields, replies and fills built from named fields."""
    name = wire = request_class = reply_class = fill_class = None
    reply_names = fill_names = ()
    account = ""
    product = {}  # the request's product fields

    @classmethod
    def send(cls, wire, exectype="0", orderno="", qty=5, price=100, note="", **extra):
        request = cls.request_class()
        fields = dict(cls.product, exectype=exectype, orderno=orderno, orderqty=qty, price=price,
                      investoracno=cls.account, note=note, **extra)
        for key, value in fields.items():
            setattr(request, key, value)
        return wire.order_send(request)

    @classmethod
    def reply_fields(cls, seq, serial):
        return {}

    @classmethod
    def reply(cls, wire, seq, exectype, orderno, leaves=0, befs=0, cum=0, qty=5, serial="", **extra):
        fields = dict(exectype=exectype, orderno=orderno, leavesqty=leaves, befsqty=befs, orderqty=qty,
                      investoracno=cls.account, **cls.reply_fields(seq, serial))
        if "cumqty" in cls.reply_names:
            fields["cumqty"] = cum
        fields.update(extra)
        return wire.parse_reply(cls.reply_class(body(cls.reply_names, **fields)), seq)

    @classmethod
    def fill(cls, wire, seq, orderno, execid, qty, leaves, cum, exectype="1", **extra):
        fields = dict(exectype=exectype, orderno=orderno, execid=execid, matchqty=qty, leavesqty=leaves,
                      cumqty=cum, matchprice="100.5", investoracno=cls.account)
        fields.update(extra)
        return wire.parse_match(cls.fill_class(body(cls.fill_names, **fields)), seq)


class Domestic(Variant):
    name, wire, account = "home", HomeWire, "1234567"
    request_class, reply_class, fill_class = HomeWire.Send200, HomeWire.Response300, HomeWire.Response301
    reply_names, fill_names = RESPONSE300, RESPONSE301
    product = {"productid": "TXFA4"}

    @classmethod
    def reply_fields(cls, seq, serial):
        # the reply names its request in the body; the condition decides some statuses
        return {"oriseq": seq.strip(), "orderreplyserialno": serial, "ordercondition": "R"}


class Foreign(Variant):
    name, wire, account = "far", FarWire, "7654321"
    request_class, reply_class, fill_class = FarWire.Send210, FarWire.Response310, FarWire.Response311
    reply_names, fill_names = RESPONSE310, RESPONSE311
    product = {"exchange": "CME", "symbol": "ES", "putorcall": "F"}

    @classmethod
    def reply_fields(cls, seq, serial):
        return {"tradeseq": serial}  # the server's own number for the reply


VARIANTS = [Domestic, Foreign]
