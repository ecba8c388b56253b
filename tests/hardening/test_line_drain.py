"""A logout ends every desk's line in order: each order a desk answered as sent reaches its order server, however
many answers lie unread when the line closes, and a server that never closes its side holds the logout only
briefly. A quote feed's line, which carries nothing that matters once it closes, is cut at once: a feed server that
goes on pushing holds no logout, exit or Ctrl-C. Against the whole simulated broker."""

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
# Each client, its server, and whether its line ends in order.
LINES = {"homedesk": ("homeorder", True), "fardesk": ("farorder", True), "homefeed": ("homequote", False),
         "farfeed": ("farquote", False), "stockfeed": ("stockquote", False)}
FLOOD = 32 * 1024 * 1024  # more than the kernel buffers on both sides hold: it goes through only if read


def order_server(broker, desk):
    return getattr(broker, desk.replace("desk", "order"))


@pytest.fixture
def logged_in(in_tmp_cwd):
    """A session on the simulated broker whose desks may place any number of orders, once their lines are up."""
    with Broker() as broker:
        for desk in DESKS:
            broker.webapi.login_reply[f"{desk}_limit_counts"] = 0  # no per-minute budget
        velmora = vm.Velmora()
        lines_up = {client: threading.Event() for client in LINES}
        for client, event in lines_up.items():
            getattr(velmora, client).on_connected = event.set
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


@pytest.mark.parametrize("client", LINES)
def test_only_a_desk_line_reads_what_its_server_sends_after_the_clients_end(logged_in, client):
    """Once the client's close has ended its stream, its server sends more than the buffers hold and does not
    close: a desk's line reads it all until the server closes; a feed's line has been cut and the writes fail."""
    velmora, broker = logged_in
    server_name, in_order = LINES[client]
    frames = getattr(broker, server_name).frames
    frames.closes_after_client = False
    peer = frames.connections[-1]
    closing = threading.Thread(target=getattr(velmora, client).close, daemon=True)
    closing.start()
    peer.wait_closed(timeout=10)
    try:
        peer.send(b"x" * FLOOD)
        taken = True
    except (ConnectionResetError, BrokenPipeError):
        taken = False
    peer.drop()  # the server's end, which a line ending in order waits for
    closing.join(60)  # a bound, should the close wait for the server for ever
    assert not closing.is_alive(), "the close is still waiting for the server"
    assert taken is in_order
