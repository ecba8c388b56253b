"""Wire callbacks as the README describes, place one order on each desk and
follow them from the main thread until both are filled: a reply says so and
the fills add up to the quantity ordered (the last fill may come after the
reply that reports the order filled).

    python examples/callbacks.py https://api.example.com USERID PASSWORD user.pfx PFX_PASSWORD [PRODUCT [FOREIGN]]

Callbacks run on the clients' link threads. They only hand work to the main
thread: each reply is copied (`dataclasses.replace`) before it goes into the
queue, because the record `on_reply` receives is the order's live record in the
desk's order book, which later reports keep changing.
"""
import dataclasses
import queue
import sys
import threading
from typing import Union

from velmora.trade.farrecs import FMatchReply, FOrderObject, FOrderReply, FOrderResponse
from velmora.trade.homerecs import DMatchReply, DOrderObject, DOrderReply, DOrderResponse
from velmora.velmora import Velmora

Report = Union[DOrderReply, DMatchReply, FOrderReply, FMatchReply]
WAIT = 10.0
QUANTITY = 1  # of each order


def main(argv: list[str]) -> int:
    if len(argv) not in (6, 7, 8):
        print(__doc__, file=sys.stderr)
        return 2
    url, userid, password, pfx_path, pfx_password = argv[1:6]
    product, foreign = (argv[6:] + ["TXFK5", "CME:NQ:202509"][len(argv) - 6:])[:2]
    exchange, symbol, month = foreign.split(":")  # a foreign future: EXCHANGE:SYMBOL:YYYYMM
    reports: "queue.Queue[Report]" = queue.Queue()

    velmora = Velmora()
    velmora.on_error = lambda text: print("error:", text, file=sys.stderr)

    # Connection callbacks take no argument. Set them before login: the links
    # connect in the background as soon as login starts the clients.
    desks_up = [threading.Event(), threading.Event()]
    velmora.homedesk.on_connected, velmora.fardesk.on_connected = desks_up[0].set, desks_up[1].set
    for desk in (velmora.homedesk, velmora.fardesk):
        desk.on_disonnected = lambda: print("an order link went down; it reconnects by itself")

    def on_reply(reply: DOrderReply) -> None:
        reports.put(dataclasses.replace(reply))  # a copy: the book keeps changing the original

    def on_match(fill: DMatchReply) -> None:
        reports.put(fill)  # a fill is a new record each time

    def on_foreign_reply(reply: FOrderReply) -> None:
        reports.put(dataclasses.replace(reply))

    def on_foreign_match(fill: FMatchReply) -> None:
        reports.put(fill)

    velmora.homedesk.on_reply, velmora.homedesk.on_match = on_reply, on_match
    velmora.fardesk.on_reply, velmora.fardesk.on_match = on_foreign_reply, on_foreign_match

    response = velmora.login(url, userid, password, pfx_path, pfx_password)
    if not response.ok:
        print("login failed:", response.error)
        return 1
    try:
        accounts = velmora.get_accounts() or []
        if not accounts:
            print("no trading account")
            return 1
        if not all(connected.wait(WAIT) for connected in desks_up):
            print("an order server did not answer")
            return 1
        home = velmora.homedesk.order(DOrderObject(
            actno=accounts[0], productid=product, bs="B", ordertype="L", price=23000, orderqty=QUANTITY,
            ordercondition="R", opencloseflag="0", homedesk="N", note="domestic"))
        far = velmora.fardesk.order(FOrderObject(
            actno=accounts[0], exchange=exchange, symbol=symbol, maturitymonthyear=month, putorcall="F",
            bs="B", ordertype="L", price=21000.25, orderqty=QUANTITY, ordercondition="R", opencloseflag="0",
            homedesk="N", note="foreign"))
        sent: dict[str, Union[DOrderResponse, FOrderResponse]] = {"domestic": home, "foreign": far}
        for label, order in sent.items():
            print(f"{label} order:", order.seq if order.issend else f"refused {order.errorcode} {order.errormsg}")
        waiting = {label for label, order in sent.items() if order.issend}
        replied_filled: set[str] = set()
        fills = dict.fromkeys(sent, 0)  # the quantity the fill records of each order add up to
        while waiting:
            try:
                report = reports.get(timeout=WAIT)
            except queue.Empty:
                print("no report from", sorted(waiting))
                return 1
            label = "domestic" if isinstance(report, (DOrderReply, DMatchReply)) else "foreign"
            if isinstance(report, (DOrderReply, FOrderReply)):
                print(f"{label} reply: order {report.orderno} {report.orderstatus}, "
                      f"filled {report.matchqty} of {report.orderqty}")
                if report.matchqty == report.orderqty:
                    replied_filled.add(label)
            else:
                print(f"{label} fill of order {report.orderno}: {report.matchqty} at {report.matchprice}")
                fills[label] += report.matchqty
            if label in replied_filled and fills[label] >= QUANTITY:
                waiting.discard(label)
        return 0 if home.issend and far.issend else 1
    finally:
        velmora.logout()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
