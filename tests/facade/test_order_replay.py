"""Both order desks through the facade when, after a reconnection, the order
server sends the whole day's replies and fills again: the user hears of each
once, and the book still shows every order as filled."""
import threading

import pytest

from sim.broker import PASSWORD, USERID, Broker
from support import wait_until
from velmora.trade.farrecs import FOrderObject
from velmora.trade.homerecs import DOrderObject
from velmora.velmora import Velmora

ACCOUNT = "1234567"
ORDERS = {
    "homedesk": lambda qty: DOrderObject(actno=ACCOUNT, productid="TXFK5", bs="B", ordertype="L", price=1,
                                         orderqty=qty, ordercondition="R"),
    "fardesk": lambda qty: FOrderObject(actno=ACCOUNT, exchange="CME", symbol="NQ", maturitymonthyear="202512",
                                        putorcall="F", bs="B", ordertype="L", price=1, orderqty=qty,
                                        ordercondition="R"),
}


@pytest.mark.parametrize("name", list(ORDERS))
def test_the_days_reports_again_after_a_reconnection(in_tmp_cwd, name):
    with Broker() as broker:
        api = Velmora()
        desk = getattr(api, name)
        server = broker.homeorder if name == "homedesk" else broker.farorder
        connected = threading.Event()
        desk.on_connected = connected.set
        assert api.login(broker.url, USERID, PASSWORD, "", "").ok
        try:
            assert connected.wait(10)
            wait_until(lambda: desk._streamlink.connected)
            replies, fills = [], []
            desk.on_reply = lambda order: replies.append((order.orderno, order.statuscode))
            desk.on_match = fills.append
            for qty in (2, 3):  # each acknowledged and filled by the server
                assert desk.order(ORDERS[name](qty)).issend
            wait_until(lambda: len(fills) == 2 and len(replies) == 4)
            subscribed = len(server.subscriptions)
            desk._streamlink.reconnect_interval = 0.05
            server.drop()
            server.wait_for(lambda: len(server.subscriptions) == 2 * subscribed, timeout=10)
            wait_until(lambda: desk._streamlink.connected)
            server.replay_day()
            assert desk.order(ORDERS[name](1)).issend  # its reports come after the replayed ones
            wait_until(lambda: len(fills) == 3)
            wait_until(lambda: len(replies) == 6)
            assert len({f.matchseq for f in fills}) == 3
            book = desk._replylogic._ordernoData
            assert len(book) == 3 and replies[-1][1] == "0004"
            for order in book.values():
                assert (order.statuscode, order.matchqty, order.nomatchqty, order.delqty) == (
                    "0004", order.orderqty, 0, 0)
        finally:
            api.logout()
