"""A logout ends every line in order: each order a desk answered as sent reaches its order server, however many
answers lie unread when the line closes, and a server that never closes its side holds the logout only briefly.
Against the whole simulated broker."""

import threading

import pytest

import velmora.velmora as vm
from sim.broker import FOREIGN, PASSWORD, PRODUCT, USERID, Broker
from velmora.trade.farrecs import FOrderObject
from velmora.trade.homerecs import DOrderObject

ACCOUNT = "1234567"
EXCHANGE, SYMBOL, YM = FOREIGN.split(":")
DESKS = {
    "homedesk": DOrderObject(actno=ACCOUNT, productid=PRODUCT, bs="B", ordertype="L", price=1, orderqty=1,
                             ordercondition="R", opencloseflag="0", homedesk="N"),
    "fardesk": FOrderObject(actno=ACCOUNT, exchange=EXCHANGE, symbol=SYMBOL, maturitymonthyear=YM, putorcall="F",
                            bs="B", ordertype="L", price=1, orderqty=1, ordercondition="R", opencloseflag="0",
                            homedesk="N"),
}
BURST = 2000  # orders placed just before the logout; the server answers (and fills) each


def order_server(broker, desk):
    return getattr(broker, desk.replace("desk", "order"))


@pytest.fixture
def logged_in(in_tmp_cwd):
    """A session on the simulated broker whose desks may place any number of orders, once their lines are up."""
    with Broker() as broker:
        for desk in DESKS:
            broker.webapi.login_reply[f"{desk}_limit_counts"] = 0  # no per-minute budget
        velmora = vm.Velmora()
        lines_up = {desk: threading.Event() for desk in DESKS}
        for desk, event in lines_up.items():
            getattr(velmora, desk).on_connected = event.set
        assert velmora.login(broker.url, USERID, PASSWORD, "", "") == vm.LoginResponse(True, "")
        assert all(event.wait(20) for event in lines_up.values())
        for desk in DESKS:  # its login reached the server: the line takes orders
            server = order_server(broker, desk)
            server.wait_for(lambda server=server: server.logins, timeout=20)
        try:
            yield velmora, broker
        finally:
            velmora.logout()


@pytest.mark.parametrize("desk", DESKS)
def test_every_order_answered_as_sent_reaches_the_server_through_a_logout(logged_in, desk):
    velmora, broker = logged_in
    server = order_server(broker, desk)
    client = getattr(velmora, desk)
    answers = [client.order(DESKS[desk]) for _ in range(BURST)]
    assert all(response.issend for response in answers)

    velmora.logout()
    peer = server.frames.connections[-1]
    peer.wait_closed(timeout=60)  # it has read what the line carried, up to its end or a reset
    assert len(server.orders) == BURST


def test_a_server_that_never_closes_its_side_ends_the_logout_all_the_same(logged_in):
    """The order server goes on reading and answering but never closes: the logout returns once the line's short
    wait has passed, and the server has read every order, then the end of the stream."""
    velmora, broker = logged_in
    server = order_server(broker, "homedesk")
    server.frames.closes_after_client = False
    assert all(velmora.homedesk.order(DESKS["homedesk"]).issend for _ in range(100))

    logging_out = threading.Thread(target=velmora.logout, daemon=True)
    logging_out.start()
    logging_out.join(60)  # a bound, should the logout wait for the server for ever
    assert not logging_out.is_alive(), "the logout is still waiting for the order server"
    peer = server.frames.connections[-1]
    peer.wait_closed(timeout=10)
    assert len(server.orders) == 100
