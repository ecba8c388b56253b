"""The simulated broker as a user meets it: served for a script of one's own (its usage, a fixed port), and
behaving as a server does: an idle session stays connected, a wrong login is refused, a product the market
does not know gets no data, no pushes and a refused order, and each session gets the pushes of its own
subscriptions until it unsubscribes."""

import ast
import contextlib
import dataclasses
import functools
import importlib
import os
import re
import signal
import socket
import subprocess
import sys
import threading
from datetime import datetime, timedelta
from pathlib import Path
from typing import Callable, NamedTuple

import pytest

import velmora.velmora as vm
from sim.broker import PASSWORD, PRODUCT, USERID, Broker
from sim.market import (
    BAD_CONDITION,
    BAD_ORDER_TYPE,
    BAD_PRICE,
    BAD_QUANTITY,
    BAD_SIDE,
    NOTHING_LEFT,
    REFUSALS,
    UNKNOWN_PRODUCT,
)
from sim.stockquote import DATA06
from sim.webapi import LOGIN_REFUSED
from support import wait_until
from velmora.account.homerecs import DMarginResponse, Response
from velmora.core.streamlink import StreamLink
from velmora.trade.farrecs import FOrderObject, FReplaceObject
from velmora.trade.homerecs import DOrderObject, DReplaceObject

BROKER = Path(__file__).parents[1] / "sim" / "broker.py"
QUICKSTART = Path(__file__).parents[2] / "examples" / "quickstart.py"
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
    assert getattr(done, stream).startswith("usage: broker.py [-h] [--serve] [--port PORT] [--interval SECONDS] "
                                            "[--seed N]\n")
    assert "Traceback" not in done.stderr and "simulated broker at" not in done.stdout


def test_the_help_tells_how_the_broker_trades():
    done = subprocess.run([sys.executable, str(BROKER), "--help"], capture_output=True, text=True, timeout=60)
    described = [f"{code} {text}" for code, text in REFUSALS] + ["委託成功", "刪單成功", "減量成功", "改價成功",
                                                                  "--interval SECONDS", "--seed N"]
    assert [line for line in described if line not in done.stdout] == []


def test_the_demo_shows_an_order_resting_a_fill_a_cancel_and_a_refusal(in_tmp_cwd):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(Path(vm.__file__).parents[1]), *sys.path]))
    done = subprocess.run([sys.executable, str(BROKER), str(QUICKSTART)], capture_output=True, text=True,
                          timeout=120, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    shown = [r"domestic reply: order (\S+) 部份成交, filled [1-4] of 5",        # part at once
             r"domestic reply: order \1 完全成交, filled 5 of 5, 0 resting",      # the rest later
             r"domestic reply: order (\S+) 委託成功, filled 0 of 1, 1 resting",   # below the market: rests
             r"domestic reply: order \2 刪單成功, filled 0 of 1, 0 resting",
             r"domestic reply: order \(none\) 中台回覆錯誤:E000022 委託價格錯誤"]  # between two ticks
    assert re.search(".*?".join(shown), done.stdout, flags=re.S), done.stdout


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


ORDERS = {  # an order each desk sends and the broker accepts; at price 1 the market never reaches it
    "homedesk": DOrderObject(actno=ACCOUNT, productid=PRODUCT, bs="B", ordertype="L", price=1, orderqty=1,
                             ordercondition="R"),
    "fardesk": FOrderObject(actno=ACCOUNT, exchange="CME", symbol="NQ", maturitymonthyear="202512", putorcall="F",
                            bs="B", ordertype="L", price=1, orderqty=1, ordercondition="R"),
}
REPLACES = {"homedesk": DReplaceObject, "fardesk": FReplaceObject}
SERVERS = {"homedesk": "homeorder", "fardesk": "farorder"}
THROUGH = 99999  # a buy at this price is priced through wherever the market wanders


class Desk(NamedTuple):
    """One desk of a logged-in session, and what it told: the status of each reply and each fill."""
    name: str                       # "homedesk" or "fardesk"
    desk: object
    server: object                  # the broker's order server behind it
    statuses: list
    fills: list

    @classmethod
    def of(cls, broker, velmora, name):
        desk = cls(name, getattr(velmora, name), getattr(broker, SERVERS[name]), [], [])
        desk.desk.on_reply = lambda order: desk.statuses.append(order.orderstatus)
        desk.desk.on_match = desk.fills.append
        return desk

    def order(self, **values):
        assert self.desk.order(dataclasses.replace(ORDERS[self.name], **values)).issend

    def change(self, replacetype, **values):
        """A change of the first order the server received."""
        orderno = self.server.orders[0].orderno
        assert self.desk.replace_order(REPLACES[self.name](replacetype=replacetype, orderno=orderno, actno=ACCOUNT,
                                                           **values)).issend

    def filled(self):
        return sum(fill.matchqty for fill in self.fills)

    def record(self):
        """The quantities the desk's book holds for its one order: filled, resting, cancelled."""
        order, = self.desk._replylogic._ordernoData.values()
        return order.matchqty, order.nomatchqty, order.delqty


def refused(refusal):
    code, message = refusal
    return f"中台回覆錯誤:{code} {message}"


@pytest.mark.parametrize("name", ORDERS)
@pytest.mark.parametrize("values, refusal", [
    ({"productid": "TXFZ9", "maturitymonthyear": "209912"}, UNKNOWN_PRODUCT),
    ({"bs": "X"}, BAD_SIDE), ({"price": -5}, BAD_PRICE), ({"price": 0}, BAD_PRICE),
    ({"ordertype": "Q"}, BAD_ORDER_TYPE), ({"ordercondition": "X"}, BAD_CONDITION),
    ({"bs": "X", "price": -5}, BAD_SIDE),
], ids=["unknown product", "side", "negative price", "zero price", "order type", "condition", "side and price"])
def test_an_order_a_broker_refuses_is_refused_and_never_filled(session, name, values, refusal):
    broker, velmora, errors = session
    desk = Desk.of(broker, velmora, name)
    desk.order(**{k: v for k, v in values.items() if k in ORDERS[name].__dataclass_fields__})
    wait_until(lambda: desk.statuses)
    broker.wait_moves(3)
    assert desk.statuses == [refused(refusal)] and desk.fills == []
    assert desk.server.day == [] and len(desk.server.errors) == 1  # refused, neither acknowledged nor filled


@pytest.mark.parametrize("name", ORDERS)
def test_a_size_no_exchange_takes_is_refused_before_it_goes_out(session, name):
    broker, velmora, errors = session
    desk = Desk.of(broker, velmora, name)
    sent = len(desk.server.orders)
    for orderqty in (0, -1):
        response = desk.desk.order(dataclasses.replace(ORDERS[name], orderqty=orderqty))
        assert (response.issend, response.errormsg) == (False, "委託內容欄位 orderqty 應為大於 0 的整數")
    assert len(desk.server.orders) == sent


@pytest.mark.parametrize("name", ORDERS)
def test_a_cancel_of_a_filled_order_is_refused(session, name):
    broker, velmora, errors = session
    desk = Desk.of(broker, velmora, name)
    desk.order(price=THROUGH)
    wait_until(lambda: desk.statuses[-1:] == ["完全成交"] and desk.fills)
    desk.change("4")
    wait_until(lambda: len(desk.statuses) == 3)  # the refusal reached the user: the order stays filled
    assert desk.statuses == ["委託成功", "完全成交", "完全成交"] and desk.filled() == 1
    assert len(desk.server.day) == 2  # the order's acknowledgement and fill: the cancel got none
    assert desk.server.errors == [(desk.server.orders[1].seq, *NOTHING_LEFT)]


@pytest.fixture
def market(in_tmp_cwd):
    """A logged-in facade on the broker with its market on, moving only when the test says."""
    with Broker(push_interval=None, market=True, seed=7) as broker, logged_in(broker) as (velmora, errors):
        yield broker, velmora


@pytest.mark.parametrize("name", ORDERS)
@pytest.mark.parametrize("orderqty, replacetype, values, statuses, left", [
    (1, "4", {}, ["委託成功", "刪單成功"], (0, 0, 1)),
    (3, "5", {"orderqty": 1}, ["委託成功", "減量成功"], (0, 2, 1)),
    (1, "m", {"price": THROUGH, "ordertype": "L", "ordercondition": "R"}, ["委託成功", "改價成功", "完全成交"],
     (1, 0, 0)),
], ids=["cancelled", "reduced", "priced through"])
def test_an_order_away_from_the_market_rests_until_changed(market, name, orderqty, replacetype, values, statuses,
                                                           left):
    broker, velmora = market
    desk = Desk.of(broker, velmora, name)
    desk.order(orderqty=orderqty)
    wait_until(lambda: desk.statuses)
    for _ in range(5):  # the market never comes down to 1
        broker.move()
    desk.change(replacetype, **values)
    wait_until(lambda: len(desk.statuses) == len(statuses))
    assert desk.statuses == statuses and desk.record() == left and desk.filled() == left[0]


@pytest.mark.parametrize("name", ORDERS)
@pytest.mark.parametrize("values", [{"bs": "B", "price": THROUGH}, {"bs": "S", "ordertype": "M", "price": 0}],
                         ids=["limit buy", "market sell"])
def test_an_order_priced_through_fills_part_at_once_and_the_rest_as_the_market_moves(market, name, values):
    broker, velmora = market
    desk = Desk.of(broker, velmora, name)
    desk.order(orderqty=5, **values)
    wait_until(lambda: desk.fills)
    assert 0 < desk.filled() < 5  # the market had less than the whole order
    for _ in range(5):
        if desk.filled() == 5:
            break
        before = desk.filled()
        broker.move()
        wait_until(lambda before=before: desk.filled() > before)
    wait_until(lambda: desk.statuses[-1:] == ["完全成交"])
    assert desk.filled() == 5 and len(desk.fills) > 1 and "部份成交" in desk.statuses


@pytest.mark.parametrize("name", ORDERS)
@pytest.mark.parametrize("condition", ["I", "F"], ids=["immediate or cancel", "fill or kill"])
def test_an_immediate_order_never_rests(market, name, condition):
    broker, velmora = market
    desk = Desk.of(broker, velmora, name)
    desk.order(orderqty=5, price=THROUGH, ordercondition=condition)
    wait_until(lambda: desk.statuses[-1:] == ["刪單成功"])
    filled = desk.filled()  # what the market had at once: all of it, or none for fill or kill
    assert desk.record() == (filled, 0, 5 - filled) and (0 < filled < 5 if condition == "I" else filled == 0)
    broker.move()
    broker.move()
    assert desk.filled() == filled


@pytest.mark.parametrize("query, contracts", [
    (lambda v: v.get_domestic_contracts("TXF", "F"), ["TXFK5", "TXFL5"]),
    (lambda v: v.get_domestic_contracts("MXF", "F"), []),
    (lambda v: v.get_domestic_contracts("TXF", "O"), []),
    (lambda v: v.get_foreign_contracts("CME", "NQ", "F"), ["CME NQ 202512", "CME NQ 202509"]),
    (lambda v: v.get_foreign_contracts("CBT", "10Y", "F"), []),
], ids=["domestic futures", "another kind", "options", "foreign", "another symbol"])
def test_contracts_are_given_only_for_the_product_asked_for(session, query, contracts):
    broker, velmora, errors = session
    answer = query(velmora)
    assert answer.ok
    assert [getattr(c, "prod_id", None) or f"{c.exchange} {c.symbol} {c.monthyear}" for c in answer.data] == \
        contracts


class Feed(NamedTuple):
    """How a test drives one quote feed against the broker: each callable is given the feed."""
    server: str                     # the broker's attribute that serves the feed
    subscribe: Callable
    unsubscribe: Callable
    callback: str                   # the push callback of what `subscribe` asks for
    query: Callable                 # a snapshot query the broker answers
    price: str                      # the price field of a push and of the query's data
    quoted: object                  # the market's key of what is subscribed
    pushed: Callable                # whether a session's registrations include the one `callback` is pushed


NQ = {"exchange": "CME", "symbol": "NQ", "ym": "202509", "cp": "F", "strike": ""}
FEEDS = {
    "homefeed": Feed("homequote", lambda f: f.subscribe_trade_bid_offer(PRODUCT),
                     lambda f: f.unsubscribe_trade_bid_offer(PRODUCT), "on_tick_data_trade",
                     lambda f: f.query_tick_data_trade(PRODUCT), "matchprice", PRODUCT,
                     lambda registered: any(r.code in ("20", "X020") and r.productid == PRODUCT for r in registered)),
    "farfeed": Feed("farquote", lambda f: f.subscribe(**NQ), lambda f: f.unsubscribe(**NQ), "on_tick_data_trade",
                    lambda f: f.query_tick_data_trade(**NQ), "lastprice", ("CME", "NQ", "202509"),
                    lambda registered: any((c.exchange, c.symbol, c.ym) == ("CME", "NQ", "202509")
                                           for c in registered)),
    "stockfeed": Feed("stockquote", lambda f: f.sub_stock("2330"), lambda f: f.unsub_stock("2330"),
                      "on_tick_data", lambda f: f.query_tick_data("2330"), "trade_price", "2330",
                      lambda registered: (DATA06, "2330") in registered),
}


@pytest.mark.parametrize("name", FEEDS)
def test_a_snapshot_gives_the_price_last_pushed(in_tmp_cwd, name):
    with Broker(push_interval=None) as broker, logged_in(broker) as (velmora, errors):
        feed, case, seen = getattr(velmora, name), FEEDS[name], []
        setattr(feed, case.callback, seen.append)
        assert case.subscribe(feed) == (True, "")
        # A subscription registers several kinds, which may reach the server one by one: a move pushes the
        # trade only once its own registration is in.
        server = getattr(broker, case.server)
        server.wait_for(lambda: any(case.pushed(registered) for _, registered in server.sessions()))
        pushed = []
        for _ in range(8):
            broker.move()
            # A move pushes each kind registered (they may reach the server one by one), all at the new price.
            last = broker.prices.quote(case.quoted).last
            wait_until(lambda last=last: seen and float(getattr(seen[-1], case.price)) == last)
            snapshot = case.query(feed)
            assert snapshot.ok
            pushed.append(getattr(seen[-1], case.price))
            assert getattr(snapshot.data, case.price) == pushed[-1]
        assert len(set(pushed)) > 1  # the prices moved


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


# --- the demo's paper-trading accounts

def trade(broker, desk, qty, **values):
    """A market order of `qty` lots on `desk`, filled whole: the market moves until it is; its fills."""
    before = len(desk.fills)
    target = desk.filled() + qty
    desk.order(orderqty=qty, ordertype="M", price=0, **values)
    wait_until(lambda: desk.filled() >= target or broker.move())
    return desk.fills[before:]


def average(fills):
    return sum(f.matchprice * f.matchqty for f in fills) / sum(f.matchqty for f in fills)


class Book(NamedTuple):
    """How a test reads one desk's account book."""
    name: str
    deposit: float
    multiplier: float                # money per point of the desk's product
    initial: float                   # margin per lot
    quoted: object                   # the market's key of the desk's product
    money: Callable                  # the book -> (equity, initial margin, realised profit)
    held: Callable                   # the book -> {side: (lots, average cost)} of the desk's product


def home_held(book):
    positions = book.get_position(ACCOUNT)
    return {bs: (lots, cost) for p in positions.data or [] if p.productid == PRODUCT
            for bs, lots, cost in (("B", p.current_buy_open_position, p.open_buy_position_average_cost),
                                   ("S", p.current_sell_open_position, p.open_sell_position_average_cost)) if lots}


def far_held(book):
    positions = book.get_position(ACCOUNT)
    return {bs: (lots, p.average_deal_price) for p in positions.data or []
            for bs, lots in (("B", p.net_buy), ("S", p.net_sell)) if lots}


def home_money(book):
    margin = book.get_margin(ACCOUNT, "TWD").data
    return margin.optequity, margin.iamt, margin.prtlos


def far_money(book):
    margin, = book.get_margin(ACCOUNT).data
    return margin.net_value, margin.original_margin, margin.close_pnl


BOOKS = {"homedesk": Book("homebook", 1_500_000, 200, 184_000, PRODUCT, home_money, home_held),
         "fardesk": Book("farbook", 100_000, 20, 15_000, ("CME", "NQ", "202512"), far_money, far_held)}


@pytest.mark.parametrize("name", ORDERS)
def test_positions_margins_and_profit_follow_the_fills(market, name):
    broker, velmora = market
    desk, terms = Desk.of(broker, velmora, name), BOOKS[name]
    book = getattr(velmora, terms.name)
    assert terms.held(book) == {} and terms.money(book) == (terms.deposit, 0, 0)
    bought = average(trade(broker, desk, 3, bs="B"))
    assert terms.held(book) == {"B": (3, pytest.approx(bought))}
    last = broker.prices.quote(terms.quoted).last
    assert terms.money(book) == (pytest.approx(terms.deposit + (last - bought) * 3 * terms.multiplier),
                                 3 * terms.initial, 0)
    sold = average(trade(broker, desk, 3, bs="S", opencloseflag="1"))  # closes the lots bought
    realised = (sold - bought) * 3 * terms.multiplier
    assert terms.held(book) == {}
    assert terms.money(book) == (pytest.approx(terms.deposit + realised), 0, pytest.approx(realised))


def test_an_offset_closes_coexisting_buys_and_sells(market):
    broker, velmora = market
    desk, book = Desk.of(broker, velmora, "homedesk"), velmora.homebook
    bought = average(trade(broker, desk, 2, bs="B"))
    sold = average(trade(broker, desk, 1, bs="S"))  # opens a sell beside the buys
    assert home_held(book) == {"B": (2, pytest.approx(bought)), "S": (1, pytest.approx(sold))}
    assert home_money(book)[1] == 3 * BOOKS["homedesk"].initial  # each side needs its margin
    assert book.get_net(ACCOUNT) == Response(True, "")
    assert home_held(book) == {"B": (1, pytest.approx(bought))}
    equity, initial, realised = home_money(book)
    assert (initial, realised) == (BOOKS["homedesk"].initial, pytest.approx((sold - bought) * 200))
    assert book.get_net(ACCOUNT) == Response(False, "部位不足")  # nothing coexists now


CALL, PUT = "TXO23000K5", "TXO23000W5"  # the demo's options: TXO, November, strike 23000
LEGS = ("TXO", "202511", "23000", "C", "S", 2, "TXO", "202511", "23000", "P", "S", 2)  # both sold, 2 lots each


def options_held(book):
    """{productid: (open sold lots, combined sold lots)} of the account's options."""
    return {p.productid: (p.current_sell_open_position, p.combined_sell_balance)
            for p in book.get_position(ACCOUNT).data or [] if p.productkind == "2"}


def test_two_sold_options_combine_into_one_margin_and_split_back(market):
    broker, velmora = market
    desk, book = Desk.of(broker, velmora, "homedesk"), velmora.homebook
    assert book.get_combine("3", ACCOUNT, *LEGS) == Response(False, "部位不足")  # nothing to combine yet
    for option in (CALL, PUT):
        trade(broker, desk, 2, productid=option, bs="S")
    assert options_held(book) == {CALL: (2, 0), PUT: (2, 0)} and home_money(book)[1] == 4 * 40_000
    assert book.get_combine("3", ACCOUNT, *LEGS[:5], 1, *LEGS[6:11], 2) == Response(False, "組合條件不符")
    assert book.get_combine("3", ACCOUNT, *LEGS) == Response(True, "")
    assert options_held(book) == {CALL: (0, 2), PUT: (0, 2)}
    assert home_money(book)[1] == 2 * 40_000  # a combination needs the margin of one leg
    combined, = book.get_unliquidation(ACCOUNT).data
    assert (combined.leg1_productid, combined.leg2_productid, combined.totalotqty) == (CALL, PUT, 2)
    assert book.get_combine("1", ACCOUNT, *LEGS[:5], 1, *LEGS[6:11], 1) == Response(True, "")  # one of the two
    assert options_held(book) == {CALL: (1, 1), PUT: (1, 1)} and home_money(book)[1] == 3 * 40_000
    assert book.get_combine("2", ACCOUNT, *LEGS) == Response(True, "")  # every combination
    assert options_held(book) == {CALL: (2, 0), PUT: (2, 0)} and home_money(book)[1] == 4 * 40_000


def named_after_their_fields(record):
    """The text fields of `record` whose value is the field's own name."""
    return [f.name for f in dataclasses.fields(record) if getattr(record, f.name) == f.name]


@pytest.mark.parametrize("currency, shown, deposit", [("TWD", "TWD", 1_500_000), ("", "TWD", 1_500_000),
                                                      ("USD", "USD", 50_000)])
def test_a_margin_is_given_in_the_currency_asked(market, currency, shown, deposit):
    broker, velmora = market
    margin = velmora.homebook.get_margin(ACCOUNT, currency)
    assert (margin.data.currency, margin.data.ctdab, margin.data.actno) == (shown, deposit, ACCOUNT)
    assert named_after_their_fields(margin.data) == []


def test_a_currency_the_account_lacks_has_no_margin(market):
    broker, velmora = market
    assert velmora.homebook.get_margin(ACCOUNT, "JPY") == DMarginResponse(False, "查無資料", None)


@pytest.mark.parametrize("name", ORDERS)
def test_order_and_fill_history_follow_the_trades(market, name):
    broker, velmora = market
    desk = Desk.of(broker, velmora, name)
    desk.order(orderqty=2)  # rests: the market never comes down to 1
    wait_until(lambda: desk.statuses)
    desk.change("4")
    wait_until(lambda: len(desk.statuses) == 2)
    trade(broker, desk, 3, bs="B")
    orders = desk.desk.query_reply(ACCOUNT, 10, "", "", "", "")
    assert [(o.orderqty, o.matchqty, o.nomatchqty, o.delqty, o.orderstatus) for o in orders.data] == [
        (2, 0, 0, 2, "刪單成功"), (3, 3, 0, 0, "完全成交")]
    assert all(named_after_their_fields(o) == [] and o.investoracno == ACCOUNT for o in orders.data)
    fills = desk.desk.query_match(ACCOUNT, 10, "", "", "", "")
    assert [(f.orderno, f.matchqty, f.matchprice) for f in fills.data] == [
        (f.orderno, f.matchqty, f.matchprice) for f in desk.fills]
    latest, = desk.desk.query_reply(ACCOUNT, 1, "", "", "", "").data  # the number asked for, the latest
    assert latest.orderno == orders.data[-1].orderno
    assert desk.desk.query_reply("7654321", 10, "", "", "", "").data == []  # another account's: none


@pytest.mark.parametrize("name", ORDERS)
@pytest.mark.parametrize("orderqty, replacetype, values, refusal", [
    (1, None, {"price": 2.1}, BAD_PRICE),                      # between two ticks
    (1, "m", {"price": 2.1, "ordertype": "L", "ordercondition": "R"}, BAD_PRICE),
    (1, "m", {"price": -5, "ordertype": "L", "ordercondition": "R"}, BAD_PRICE),
    (1, "m", {"price": 2, "ordertype": "Q", "ordercondition": "R"}, BAD_ORDER_TYPE),
    (2, "5", {"orderqty": 3}, BAD_QUANTITY),                   # more than is left (0 never goes out)
], ids=["price off tick", "re-price off tick", "re-price below 0", "re-price to another type",
        "reduction beyond what is left"])
def test_the_market_refuses_bad_prices_re_prices_and_reductions(market, name, orderqty, replacetype, values,
                                                                 refusal):
    broker, velmora = market
    desk = Desk.of(broker, velmora, name)
    if replacetype is None:
        desk.order(orderqty=orderqty, **values)
        wait_until(lambda: desk.statuses)
        assert desk.statuses == [refused(refusal)] and desk.server.day == []
        return
    desk.order(orderqty=orderqty)  # rests at 1
    wait_until(lambda: desk.statuses)
    desk.change(replacetype, **values)
    wait_until(lambda: len(desk.server.errors) == 1)
    assert desk.server.errors == [(desk.server.orders[1].seq, *refusal)]
    assert desk.record() == (0, orderqty, 0)  # the order rests as it was, at its own price
    order, = desk.desk.query_reply(ACCOUNT, 10, "", "", "", "").data
    assert (order.price, order.nomatchqty, order.orderstatus) == (1, orderqty, "委託成功")


HISTORY = {  # the market's key of a product, and a call asking its bars of an interval and a range
    "homefeed": (PRODUCT, lambda feed, interval, start, end: feed.get_history_bardata(interval, start, end, "1",
                                                                                     PRODUCT, 100)),
    "farfeed": (("CME", "NQ", "202509"), lambda feed, interval, start, end: feed.get_history_bardata(
        interval, start, end, "1", "CME", "NQ", "202509", "F", "", 100)),
}


@pytest.mark.parametrize("name", HISTORY)
def test_history_bars_come_from_the_market_s_own_walk(market, name):
    broker, velmora = market
    feed, (quoted, asked) = getattr(velmora, name), HISTORY[name]
    for _ in range(3):
        broker.move()
    now, quote = datetime.now(), broker.prices.quote(quoted)
    for interval in ("1K", "5K", "D"):
        bars = asked(feed, interval, now - timedelta(minutes=30), now + timedelta(minutes=1)).data
        assert bars[0].open == quote.start.price and bars[-1].close == quote.last
        assert (max(b.high for b in bars), min(b.low for b in bars)) == (quote.high, quote.low)
        assert sum(b.volume for b in bars) == 3  # the moves so far
        assert all(b.time.endswith("00") for b in bars) and (interval != "D" or bars[0].time == "000000")
    before = asked(feed, "1K", now - timedelta(days=2), now - timedelta(days=1, hours=23))  # before it opened
    assert (before.ok, before.data) == (True, [])
