"""What the three quote feeds share: their snapshot queries recover after an unanswered one, refuse a time-out that
is not a number of seconds, and their subscriptions report wrong arguments as values."""
import threading
import typing
from dataclasses import dataclass
from types import SimpleNamespace
from typing import Callable

import pytest

from farquote.conftest import ES, FARFEED, NQ
from quote.conftest import HOMEFEED
from sim.farquote import FarQuoteServer, bid, trade
from sim.homequote import HomeQuoteServer, high_low
from sim.stockquote import DATA06, TICK, StockQuoteServer, package, with_code
from stockquote.conftest import STOCKFEED
from support.clients import started_per_feed
from velmora.core.error import Error
from velmora.core.streamlink import StreamLink
from velmora.quote.farfeed import FarFeed
from velmora.quote.homefeed import HomeFeed
from velmora.quote.stockfeed import StockFeed


@dataclass(frozen=True)
class Feed:
    profile: object
    server: type
    products: tuple               # what a polling loop asks for, in turn
    never_answer: Callable        # (server, product): the next query of it hears nothing it can take
    answer_empty_late: Callable   # (server, product, delay): the next query of it hears no data, late
    answer: Callable              # (server, product, n, delay=0): the next query of it is answered with n
    ask: Callable                 # (feed, product) -> response
    value: Callable               # response -> n
    failure_prefix: str
    empty_is_owed: bool = True    # an empty answer is taken for one owed to a query that gave up


FEEDS = {
    "home": Feed(HOMEFEED, HomeQuoteServer, ("MXFG5", "TXFG5"),
                 lambda s, p: s.answer("21", p, high_low(p, 1, 1), delay=30),
                 lambda s, p, delay: s.answer("21", p, delay=delay),
                 lambda s, p, n, delay=0: s.answer("21", p, high_low(p, n, n), delay=delay),
                 lambda f, p: f.query_tick_data_high_low(p), lambda r: r.data.dayhighprice,
                 "query_tickdatahighlow -Exception "),
    # The foreign server answers in order: a reply without the kind leaves the trade query waiting in vain.
    "far": Feed(FARFEED, FarQuoteServer, (NQ, ES),
                lambda s, c: s.answer(c, bid((1, 1))),
                lambda s, c, delay: s.answer(c, delay=delay),
                lambda s, c, n, delay=0: s.answer(c, trade(n, n, n), delay=delay),
                lambda f, c: f.query_tick_data_trade(c.exchange, c.symbol, c.ym, c.strike, c.cp),
                lambda r: r.data.total, "query_tickdatatrade -Exception ", empty_is_owed=False),
    # A code the stock server does not answer at all.
    "stock": Feed(STOCKFEED, StockQuoteServer, ("2330", "2317"),
                  lambda s, code: None,
                  lambda s, code, delay: s.answer(DATA06, code, package("6", [code, "unreadable"]), delay=delay),
                  lambda s, code, n, delay=0: s.answer(DATA06, code, package("6", with_code(
                      TICK[:5] + [str(n)] + TICK[6:], code)), delay=delay),
                  lambda f, code: f.query_tick_data(code), lambda r: r.data.trade_price,
                  "query_tick_data -Exception "),
}


shared = started_per_feed(FEEDS)


def test_a_polling_loop_recovers_on_its_next_query(shared):
    feed, server, client = shared.feed, shared.server, shared.client
    first, other = feed.products
    client.timeoutinterval = 0.3
    feed.never_answer(server, first)
    assert feed.ask(client, first).error == "timeout"
    client.timeoutinterval = 10
    # The same product again, then others: each answer names what it answers.
    for n, product in enumerate([first, other, first, other, other], start=2):
        feed.answer(server, product, n)
        response = feed.ask(client, product)
        assert (response.ok, response.error, feed.value(response)) == (True, "", n)
    assert client.on_error == [feed.failure_prefix.replace("-Exception ", "-timeout")]


def test_a_late_empty_answer_after_a_time_out(shared):
    feed, server, client = shared.feed, shared.server, shared.client
    first, other = feed.products
    client.timeoutinterval = 0.2
    feed.answer_empty_late(server, first, 0.3)  # within the further time-out
    assert feed.ask(client, first).error == "timeout"
    client.timeoutinterval = 10
    feed.answer(server, other, 7, delay=0.4)  # the query hears the late answer first
    response = feed.ask(client, other)
    if feed.empty_is_owed:
        assert (response.ok, response.error, feed.value(response)) == (True, "", 7)
    else:  # the foreign feed gives an empty answer to the query that waits: it ends at once
        assert (response.ok, response.error) == (False, "timeout")


def test_a_query_on_a_line_the_server_cut_answers_not_connected(shared):
    """The server resets the line; while its link thread reports that (and has not reconnected yet), a query
    writes to the cut line: its broken pipe is a line that is gone, answered as a line not connected."""
    feed, server, client = shared.feed, shared.server, shared.client
    heard, reported, release = [], threading.Event(), threading.Event()

    def on_error(text):
        heard.append(text)
        if threading.current_thread() is not threading.main_thread():
            reported.set()
            release.wait(10)  # the link's report of the cut line: no reconnection until released

    client.on_error = on_error
    server.frames.wait_connection().reset()
    assert reported.wait(10)
    try:
        response = feed.ask(client, feed.products[0])
    finally:
        release.set()
    assert (response.ok, response.error, response.data) == (False, Error.MSG014, None)
    assert heard[1:] == [Error.MSG014]


@pytest.mark.parametrize("timeout", [None, "abc", "0.2", [1], -1, -0.5, float("nan"), float("inf"), 10 ** 400,
                                     1e10, 1e308, 2 ** 63])
def test_a_time_out_that_is_not_seconds_is_refused(shared, timeout):
    feed, server, client = shared.feed, shared.server, shared.client
    client.timeoutinterval = timeout
    sent = len(server.queries)
    response = feed.ask(client, feed.products[0])
    text = "timeoutinterval 須為不小於 0 的秒數"
    assert (response.ok, response.error, response.data) == (False, text, None)
    assert client.on_error == [feed.failure_prefix + text] and len(server.queries) == sent


@pytest.mark.parametrize("timeout", [0, 0.0])
def test_a_zero_time_out_gives_up_at_once(shared, timeout):
    shared.client.timeoutinterval = timeout
    feed = shared.feed
    feed.never_answer(shared.server, feed.products[0])
    assert feed.ask(shared.client, feed.products[0]).error == "timeout"


# (client class, its subscribe and unsubscribe with one argument replaced by `wrong`, the argument's name)
SUBSCRIPTIONS = {
    "home": (HomeFeed, lambda f, op, wrong: getattr(f, op + "_trade_bid_offer")(wrong), "productid"),
    "far": (FarFeed, lambda f, op, wrong: getattr(f, op)("CME", wrong, "202509", "F", ""), "symbol"),
    "stock": (StockFeed, lambda f, op, wrong: getattr(f, op.replace("subscribe", "sub_stock")
                                                      if op == "subscribe" else "unsub_stock")(wrong), "item"),
}


@pytest.mark.parametrize("cls, call, name", SUBSCRIPTIONS.values(), ids=SUBSCRIPTIONS.keys())
@pytest.mark.parametrize("wrong", [None, 5, b"NQ"], ids=repr)
def test_subscriptions_report_wrong_arguments_as_values(cls, call, name, wrong):
    feed = cls()
    for op in ("subscribe", "unsubscribe"):
        ok, text = call(feed, op, wrong)
        assert ok is False and text.endswith(f"值的型別不符: {name} 應為文字")


@pytest.mark.parametrize("cls", [HomeFeed, FarFeed, StockFeed, StreamLink])
def test_annotations_resolve(cls):
    hints = typing.get_type_hints(cls)
    assert all(not isinstance(h, str) for h in hints.values())
    typing.get_type_hints(cls.__init__)


def test_start_names_the_first_missing_setting(in_tmp_cwd):
    feed = StockFeed()
    feed._usersettings = SimpleNamespace(userid="A")
    with pytest.raises(AttributeError, match="stockfeed_default_serverip"):
        feed.start()
