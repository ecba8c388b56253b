"""The simulated broker as a user meets it: served for a script of one's own (its usage, a fixed port), and
behaving as a server does: an idle session stays connected, a wrong login is refused, a product the market
does not know gets no data, no pushes and a refused order, and each session gets the pushes of its own
subscriptions until it unsubscribes."""

import ast
import contextlib
import functools
import importlib
import signal
import socket
import subprocess
import sys
import threading
from pathlib import Path
from typing import Callable, NamedTuple

import pytest

import velmora.velmora as vm
from sim.broker import PASSWORD, PRODUCT, USERID, Broker
from sim.market import UNKNOWN_PRODUCT
from sim.webapi import LOGIN_REFUSED
from support import wait_until
from velmora.core.streamlink import StreamLink
from velmora.trade.farrecs import FOrderObject
from velmora.trade.homerecs import DOrderObject

BROKER = Path(__file__).parents[1] / "sim" / "broker.py"
ACCOUNT = "1234567"
STREAM_CLIENTS = {"homefeed": "velmora.quote.homefeed", "farfeed": "velmora.quote.farfeed",
                  "stockfeed": "velmora.quote.stockfeed", "homedesk": "velmora.trade.homedesk",
                  "fardesk": "velmora.trade.fardesk"}


def free_port():
    with socket.create_server(("127.0.0.1", 0)) as probe:
        return probe.getsockname()[1]


def test_a_script_logs_in_to_the_served_broker_on_its_port(in_tmp_cwd):
    port = free_port()
    broker = subprocess.Popen([sys.executable, str(BROKER), "--serve", "--port", str(port)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        lines = []
        for line in iter(broker.stdout.readline, ""):  # ends with the broker's output
            lines.append(line)
            if line.startswith("serving until stopped"):
                break
        login_line = next(line for line in lines if line.startswith("log in with: velmora.login("))
        arguments = ast.literal_eval(login_line.removeprefix("log in with: velmora.login").strip())
        assert arguments[0] == f"http://127.0.0.1:{port}"

        velmora = vm.Velmora()
        try:
            assert velmora.login(*arguments) == vm.LoginResponse(True, "")
            assert velmora.get_accounts()
        finally:
            velmora.logout()

        broker.send_signal(signal.SIGINT)
        assert broker.wait(20) == 0
    finally:
        broker.kill()
        broker.communicate()


@pytest.mark.parametrize("arguments, code, stream", [
    (["--help"], 0, "stdout"), ([], 2, "stderr"), (["--serve", "script.py"], 2, "stderr"),
    *[(["--serve", "--port", port], 2, "stderr") for port in ("99999", "-1", "http")]])
def test_usage_is_printed_and_nothing_is_served(arguments, code, stream):
    done = subprocess.run([sys.executable, str(BROKER), *arguments], capture_output=True, text=True, timeout=60)
    assert done.returncode == code
    assert getattr(done, stream).startswith("usage: broker.py [-h] [--serve] [--port PORT] [script]\n")
    assert "Traceback" not in done.stderr and "simulated broker at" not in done.stdout


@contextlib.contextmanager
def logged_in(broker, velmora=None):
    """`velmora` (a new facade) logged in to the broker with every stream line up, and what it reported
    through on_error; logged out at the end."""
    velmora, errors = velmora or vm.Velmora(), []
    velmora.on_error = errors.append
    connected = {name: threading.Event() for name in STREAM_CLIENTS}
    for name, event in connected.items():
        getattr(velmora, name).on_connected = event.set
    assert velmora.login(broker.url, USERID, PASSWORD, "", "").ok
    try:
        assert all(event.wait(10) for event in connected.values())
        for name in STREAM_CLIENTS:
            wait_until(lambda name=name: getattr(velmora, name)._streamlink.connected)
        yield velmora, errors
    finally:
        velmora.logout()


@pytest.fixture
def session(in_tmp_cwd):
    """A logged-in facade on the broker with every stream line up, and what it reported through on_error."""
    with Broker() as broker, logged_in(broker) as (velmora, errors):
        yield broker, velmora, errors


@pytest.fixture
def short_heartbeat(monkeypatch):
    """Stream links that send their keep-alive after 1 s of silence and give a line up after 2 s."""
    link = functools.partial(StreamLink, alive_interval=2, reconnect_interval=0.5)
    for module in STREAM_CLIENTS.values():
        monkeypatch.setattr(importlib.import_module(module), "StreamLink", link)


def test_an_idle_session_stays_connected(short_heartbeat, session):
    broker, velmora, errors = session
    servers = [broker.homequote, broker.farquote, broker.stockquote, broker.homeorder, broker.farorder]
    for server in servers:  # each line fell silent three times, long enough to be given up unanswered
        server.wait_for(lambda server=server: server.keep_alives >= 3, timeout=30)
    assert [server.accepted for server in servers] == [1] * len(servers)
    assert errors == []


@pytest.mark.parametrize("userid, password", [(USERID, "wrong-password"), ("B987654321", PASSWORD)])
def test_a_wrong_login_is_refused(in_tmp_cwd, userid, password):
    with Broker() as broker:
        velmora, errors = vm.Velmora(), []
        velmora.on_error = errors.append
        assert velmora.login(broker.url, userid, password, "", "") == vm.LoginResponse(False, LOGIN_REFUSED)
        assert errors == [f"login -{LOGIN_REFUSED}"]
        try:
            assert velmora.login(broker.url, USERID, PASSWORD, "", "") == vm.LoginResponse(True, "")
        finally:
            velmora.logout()


def test_a_query_of_a_product_the_market_does_not_know_gets_no_data(session):
    broker, velmora, errors = session
    home, far, stock = velmora.homefeed, velmora.farfeed, velmora.stockfeed
    far.timeoutinterval = stock.timeoutinterval = 3  # no answer ends their wait
    # (a query of a known product, the same of an unknown one, what the unknown one gives)
    cases = [(lambda: home.query_tick_data_trade(PRODUCT), lambda: home.query_tick_data_trade("TXFZ9"), "查無資料"),
             (lambda: far.query_tick_data_trade("CME", "NQ", "202512", "", "F"),
              lambda: far.query_tick_data_trade("CME", "NQ", "209912", "", "F"), "timeout"),
             (lambda: stock.query_tick_data("2330"), lambda: stock.query_tick_data("9999"), "timeout")]
    for known, unknown, error in cases:
        assert known().ok
        refused = unknown()
        assert (refused.ok, refused.error, refused.data) == (False, error, None)


def test_nothing_is_pushed_for_a_product_the_market_does_not_know(session):
    broker, velmora, errors = session
    seen = []
    velmora.homefeed.on_tick_data_trade = lambda tick: seen.append(tick.commodityid)
    for product in ("TXFZ9", PRODUCT):
        assert velmora.homefeed.subscribe_trade_bid_offer(product) == (True, "")
    wait_until(lambda: seen.count(PRODUCT) >= 3)
    assert set(seen) == {PRODUCT}


@pytest.mark.parametrize("desk, order", [
    ("homedesk", DOrderObject(actno=ACCOUNT, productid="TXFZ9", bs="B", ordertype="L", price=1, orderqty=1,
                              ordercondition="R")),
    ("fardesk", FOrderObject(actno=ACCOUNT, exchange="CME", symbol="NQ", maturitymonthyear="209912",
                             putorcall="F", bs="B", ordertype="L", price=1, orderqty=1, ordercondition="R")),
])
def test_an_order_for_a_product_the_market_does_not_know_is_refused(session, desk, order):
    broker, velmora, errors = session
    replies = []
    getattr(velmora, desk).on_reply = lambda reply: replies.append((reply.statuscode, reply.orderstatus))
    assert getattr(velmora, desk).order(order).issend
    code, message = UNKNOWN_PRODUCT
    wait_until(lambda: replies)
    assert replies == [("9999", f"中台回覆錯誤:{code} {message}")]


class Feed(NamedTuple):
    """How a test drives one quote feed against the broker: each callable is given the feed."""
    server: str                     # the broker's attribute that serves the feed
    subscribe: Callable
    unsubscribe: Callable
    callback: str                   # the push callback of what `subscribe` asks for
    query: Callable                 # a snapshot query the broker answers


NQ = {"exchange": "CME", "symbol": "NQ", "ym": "202509", "cp": "F", "strike": ""}
FEEDS = {
    "homefeed": Feed("homequote", lambda f: f.subscribe_trade_bid_offer(PRODUCT),
                     lambda f: f.unsubscribe_trade_bid_offer(PRODUCT), "on_tick_data_trade",
                     lambda f: f.query_tick_data_trade(PRODUCT)),
    "farfeed": Feed("farquote", lambda f: f.subscribe(**NQ), lambda f: f.unsubscribe(**NQ), "on_tick_data_trade",
                    lambda f: f.query_tick_data_trade(**NQ)),
    "stockfeed": Feed("stockquote", lambda f: f.sub_stock("2330"), lambda f: f.unsub_stock("2330"),
                      "on_tick_data", lambda f: f.query_tick_data("2330")),
}


def delivered(broker, feed, name, seen):
    """How many pushes the feed's callback has taken once every move the broker pushed so far has reached it:
    the answer to a query comes in on the same line after them."""
    broker.wait_moves(2)
    assert FEEDS[name].query(feed).ok
    return len(seen)


@pytest.mark.parametrize("name", FEEDS)
def test_unsubscribing_stops_the_pushes(session, name):
    broker, velmora, errors = session
    feed, case, seen = getattr(velmora, name), FEEDS[name], []
    setattr(feed, case.callback, seen.append)
    assert case.subscribe(feed) == (True, "")
    wait_until(lambda: len(seen) >= 3, timeout=20)
    assert case.unsubscribe(feed) == (True, "")
    server = getattr(broker, case.server)
    server.wait_for(lambda: not any(subscribed for _, subscribed in server.sessions()), timeout=20)
    stopped_at = delivered(broker, feed, name, seen)
    broker.wait_moves(3)
    assert delivered(broker, feed, name, seen) == stopped_at
    assert errors == []


def test_a_new_session_starts_with_no_subscriptions(in_tmp_cwd):
    with Broker() as broker:
        with logged_in(broker) as (first, _):  # subscribes, then ends without unsubscribing
            pushed = {name: threading.Event() for name in FEEDS}
            for name, case in FEEDS.items():
                feed = getattr(first, name)
                setattr(feed, case.callback, lambda record, name=name: pushed[name].set())
                assert case.subscribe(feed) == (True, "")
            assert all(event.wait(10) for event in pushed.values())
        second, seen = vm.Velmora(), {name: [] for name in FEEDS}
        for name, case in FEEDS.items():  # before login: a push that came with the login would be seen
            setattr(getattr(second, name), case.callback, seen[name].append)
        with logged_in(broker, second):
            broker.wait_moves(3)
            assert {name: delivered(broker, getattr(second, name), name, seen[name]) for name in FEEDS} == \
                dict.fromkeys(FEEDS, 0)
