"""Both order desks through the facade when the order server's reports come
late: after a reconnection the whole day again (the user hears of each report
once, and the book still shows every order as filled); a fill that was on its
way when the user cancelled; an answer that arrives after the last fill. The
user's callbacks and the book's final record tell the same, true story."""
import threading
from types import SimpleNamespace

import pytest

from sim.broker import PASSWORD, USERID, Broker
from support import wait_until
from velmora.trade.farrecs import FOrderObject, FReplaceObject
from velmora.trade.homerecs import DOrderObject, DReplaceObject
from velmora.velmora import Velmora

ACCOUNT = "1234567"
ORDERS = {
    "homedesk": lambda qty: DOrderObject(actno=ACCOUNT, productid="TXFK5", bs="B", ordertype="L", price=1,
                                         orderqty=qty, ordercondition="R"),
    "fardesk": lambda qty: FOrderObject(actno=ACCOUNT, exchange="CME", symbol="NQ", maturitymonthyear="202512",
                                        putorcall="F", bs="B", ordertype="L", price=1, orderqty=qty,
                                        ordercondition="R"),
}
CHANGES = {"homedesk": DReplaceObject, "fardesk": FReplaceObject}


@pytest.fixture(params=list(ORDERS))
def trading(request, in_tmp_cwd):
    """A logged-in user of one desk, hearing its replies (their status and
    quantities as they were told) and its fills."""
    name = request.param
    with Broker() as broker:
        api = Velmora()
        desk = getattr(api, name)
        connected = threading.Event()
        desk.on_connected = connected.set
        assert api.login(broker.url, USERID, PASSWORD, "", "").ok
        try:
            assert connected.wait(10)
            wait_until(lambda: desk._streamlink.connected)
            t = SimpleNamespace(name=name, desk=desk, replies=[], fills=[],
                                server=broker.homeorder if name == "homedesk" else broker.farorder)
            desk.on_reply = lambda order: t.replies.append(
                (order.orderstatus, order.matchqty, order.nomatchqty, order.delqty))
            desk.on_match = t.fills.append
            yield t
        finally:
            api.logout()


def test_the_days_reports_again_after_a_reconnection(trading):
    desk, server, replies, fills = trading.desk, trading.server, trading.replies, trading.fills
    for qty in (2, 3):  # each acknowledged and filled by the server
        assert desk.order(ORDERS[trading.name](qty)).issend
    wait_until(lambda: len(fills) == 2 and len(replies) == 4)
    subscribed = len(server.subscriptions)
    desk._streamlink.reconnect_interval = 0.05
    server.drop()
    server.wait_for(lambda: len(server.subscriptions) == 2 * subscribed, timeout=10)
    wait_until(lambda: desk._streamlink.connected)
    server.replay_day()
    assert desk.order(ORDERS[trading.name](1)).issend  # its reports come after the replayed ones
    wait_until(lambda: len(fills) == 3)
    wait_until(lambda: len(replies) == 6)
    assert len({f.matchseq for f in fills}) == 3
    book = desk._replylogic._ordernoData
    assert len(book) == 3 and replies[-1][0] == "完全成交"
    for order in book.values():
        assert (order.statuscode, order.matchqty, order.nomatchqty, order.delqty) == (
            "0004", order.orderqty, 0, 0)


def acknowledged(t, qty=5):
    """An order of `qty` the server acknowledged and answers only as the test says."""
    t.server.auto = None
    assert t.desk.order(ORDERS[t.name](qty)).issend
    request = t.server.wait_order(1)
    t.server.reply(request)
    wait_until(lambda: len(t.replies) == 1)
    return request


def changed(t, order, replacetype, **values):
    """The user's cancel or reduction of `order`, as the server received it."""
    sent = len(t.server.orders)
    change = CHANGES[t.name](replacetype=replacetype, orderno=order.orderno, actno=ACCOUNT, **values)
    assert t.desk.replace_order(change).issend
    return t.server.wait_order(sent + 1)


def final(t, order):
    record = t.desk._replylogic._ordernoData[order.orderno]
    return record.orderstatus, (record.matchqty, record.nomatchqty, record.delqty)


@pytest.mark.parametrize("fill_first", [True, False], ids=["fill first", "confirmation first"])
def test_a_cancel_whose_fill_was_on_its_way(trading, fill_first):
    order = acknowledged(trading)
    cancel = changed(trading, order, "4")
    answers = [lambda: trading.server.fill(order, qty=2, price=1.0),
               lambda: trading.server.reply(cancel, befsqty=3, leavesqty=0, cumqty=2, orderqty=5,
                                            statuscode="0002", orderstatus="刪單成功")]
    for answer in answers if fill_first else answers[::-1]:
        answer()
    wait_until(lambda: len(trading.replies) == 3 and trading.fills)
    statuses = [status for status, *_ in trading.replies]
    assert statuses == (["委託成功", "部份成交", "刪單成功"] if fill_first else ["委託成功", "刪單成功", "刪單成功"])
    assert [f.matchqty for f in trading.fills] == [2]
    assert final(trading, order) == ("刪單成功", (2, 0, 3))


def test_a_reduction_answered_after_the_last_fill(trading):
    order = acknowledged(trading)
    reduce = changed(trading, order, "5", orderqty=2)
    trading.server.fill(order, qty=3, price=1.0, exectype="2", befsqty=3, leavesqty=0)
    trading.server.reply(reduce, befsqty=5, leavesqty=3, cumqty=3, orderqty=5, statuscode="0001",
                         orderstatus="減量成功")
    wait_until(lambda: len(trading.replies) == 3 and trading.fills)
    # The fill leaves nothing working and shows two lots taken away: it does not settle the order
    # before the answer that took them says what happened.
    told = [("部份成交", 3, 0, 2), ("減量成功", 3, 0, 2)]
    assert trading.replies[1:] == told
    assert final(trading, order) == (told[-1][0], (3, 0, 2))


@pytest.mark.parametrize("crossing", [True, False], ids=["cancel crossing the last fill", "cancel after it"])
def test_a_cancel_refused_after_the_last_fill(trading, crossing):
    order = acknowledged(trading)
    if crossing:
        cancel = changed(trading, order, "4")
    trading.server.fill(order, qty=5, price=1.0)
    wait_until(lambda: trading.fills)
    if not crossing:
        cancel = changed(trading, order, "4")
        assert final(trading, order)[0] == "完全成交"  # a request for a filled order is not pending
    trading.server.reply(cancel, exectype="8", befsqty=0, leavesqty=0, cumqty=5, orderqty=5, statuscode="E8",
                         orderstatus="不可刪單")
    wait_until(lambda: len(trading.replies) == 3)
    assert trading.replies[1:] == [("完全成交", 5, 0, 0)] * 2  # the refusal reached the user, the order filled
    assert final(trading, order) == ("完全成交", (5, 0, 0))


@pytest.mark.parametrize("name", list(ORDERS))
@pytest.mark.parametrize("same_user", [True, False], ids=["same user", "another user"])
def test_a_login_as_another_user_starts_with_an_empty_book(in_tmp_cwd, name, same_user):
    """The next user cannot build a cancel from the last user's order; the same user again keeps the book (the
    servers replay the day into it)."""
    with Broker() as broker:
        for server in (broker.homequote, broker.farquote, broker.stockquote, broker.homeorder, broker.farorder):
            server.userid = ""  # each login's own user logs its lines in
        broker.webapi.userids = iter(["U000000001", "U000000001" if same_user else "U000000002"])
        api = Velmora()
        desk = getattr(api, name)

        def log_in():
            connected = threading.Event()
            desk.on_connected = connected.set
            assert api.login(broker.url, USERID, PASSWORD, "", "").ok
            assert connected.wait(10)
            wait_until(lambda: desk._streamlink.connected)

        try:
            log_in()
            assert desk.order(ORDERS[name](1)).issend
            (orderno,) = wait_until(lambda: list(desk._replylogic._ordernoData))
            api.logout()
            log_in()
            cancel = desk.replace_order(CHANGES[name](replacetype="4", orderno=orderno, actno=ACCOUNT))
        finally:
            api.logout()
    if same_user:
        assert cancel.issend and list(desk._replylogic._ordernoData) == [orderno]
    else:
        assert (cancel.issend, cancel.errormsg) == (False, "委託單不存在")
        assert desk._replylogic._ordernoData == {} and desk._replylogic._matchData == {}
