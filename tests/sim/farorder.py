"""The simulated foreign order server: the order server of sim.homeorder with the
foreign protocol (orders "210", replies "310", fills "311", error answers "200").

    with FarOrderServer(userid="A123", auto="fill") as server:
        ...
"""

from __future__ import annotations

from sim.homeorder import OrderServer, Protocol

FAR = Protocol(
    order_function="210", reply_function="310", match_function="311",
    request_fields=("exectype", "orderno", "productkind", "brokerid", "investoracno", "subact", "exchange", "symbol",
                    "maturitymonthyear", "putorcall", "strikeprice", "side1", "symbol2", "maturitymonthyear2",
                    "putorcall2", "strikeprice2", "side2", "bs", "ordertype", "price", "stopprice", "orderqty",
                    "ordercondition", "opencloseflag", "ae", "odrsrc", "odrmedia", "order_src", "infor_src",
                    "device", "pricebase", "tradedate", "ip", "id", "oridata", "signdata", "note", "op", "aeflag",
                    "loginid"),
    reply_fields=("tradeseq", "networkid", "exectype", "ordertime", "orderno", "productkind", "brokerid",
                  "investoracno", "subact", "exchange", "symbol", "maturitymonthyear", "putorcall", "strikeprice",
                  "side1", "symbol2", "maturitymonthyear2", "putorcall2", "strikeprice2", "side2", "bs",
                  "ordertype", "price", "stopprice", "orderqty", "ordercondition", "opencloseflag", "befsqty",
                  "leavesqty", "cumqty", "statuscode", "orderstatus", "ae", "odrsrc", "odrmedia", "order_src",
                  "tradedate", "pricebase", "note", "op", "aeflag", "loginid"),
    match_fields=("tradeseq", "networkid", "exectype", "matchtime", "orderno", "productkind", "brokerid",
                  "investoracno", "subact", "exchange", "symbol", "maturitymonthyear", "putorcall", "strikeprice",
                  "side1", "symbol2", "maturitymonthyear2", "putorcall2", "strikeprice2", "side2", "bs",
                  "opencloseflag", "matchprice", "matchqty", "befsqty", "leavesqty", "cumqty", "ae",
                  "exectranstype", "execid", "ordexecid", "tradedate", "pricebase"),
)


class FarOrderServer(OrderServer):
    def __init__(self, userid: str = "", **options):
        super().__init__(FAR, userid, **options)
