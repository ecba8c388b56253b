"""The eight snapshot queries (one table) and the history bars over the chart service."""
import datetime as dt
import threading
import time

import pytest

import velmora.quote.homerecs as recs
from sim.chart import ChartService, bar
from sim.homequote import before_trade, book, high_low, index, open_price, settle, trade
from sim.httpserver import HttpServer, Reply
from support import wait_until
from support.clients import hold_the_next_login
from velmora.core.error import Error

from .conftest import log_lines

# (query, request code, X code, reply row for a product, record type, response type, log tag, response suffix)
QUERIES = [
    ("query_tick_data_trade", "20", "X020", trade, recs.DTickDataTradeResponse, "query_tickdatatrade", " end response"),
    ("query_tick_data_high_low", "21", "X021", high_low, recs.DTickDataHighLowResponse, "query_tickdatahighlow",
     " response"),
    ("query_tick_data_before_trade", "22", None, before_trade, recs.DTickDataBeforeTradeResponse,
     "query_tickdatabeforetrade", " response"),
    ("query_tick_data_open", "23", None, open_price, recs.DTickDataOpenResponse, "query_tickdataopen", " response"),
    ("query_index_data", "60", "X060", index, recs.DIndexDataResponse, "query_indexdata", " response"),
    ("query_tick_data_bid_offer", "80", "X080", book, recs.DTickDataBidOfferResponse, "query_tickdatabidoffer",
     " response"),
    ("query_tick_data_before_bid_offer", "82", None, lambda p: book(p, code="28"),
     recs.DTickDataBeforeBidOfferResponse, "query_tickdatabeforebidoffer", " response"),
    ("query_tick_data_settle", "72", None, settle, recs.DTickDataSettleResponse, "query_tick_data_settle",
     " response"),
]
IDS = [q[0] for q in QUERIES]


@pytest.mark.parametrize("name, code, xcode, row, response, tag, suffix", QUERIES, ids=IDS)
def test_query_outcomes(feed, quote_server, in_tmp_cwd, name, code, xcode, row, response, tag, suffix):
    query = getattr(feed, name)
    # An answer.
    quote_server.answer(code, "MXFG5", row("MXFG5"))
    result = query("MXFG5")
    assert type(result) is response and result.ok and result.error == ""
    assert result.data == response.__dataclass_fields__["data"].type([f for f in row("MXFG5").package()[
        len(row("MXFG5").code):].split("@")])
    # An X product goes with the X code where the kind has one.
    quote_server.answer(xcode or code, "MXFGX5", row("MXFGX5"))
    assert query("MXFGX5").ok
    sent = quote_server.queries[-1]
    assert (sent.code, sent.x, sent.kind) == (xcode or code, bool(xcode), "1")
    # No data: a failure, except for the five-level book.
    empty = query("TXFG5")
    assert (empty.ok, empty.error, empty.data) == ((True, "", None) if code == "80" else (False, "查無資料", None))
    # An answer about another product is passed over until the time runs out.
    feed.timeoutinterval = 0.3
    quote_server.answer(xcode or code, "MXFGX5", row("OTHER"))
    late = query("MXFGX5")
    assert (late.ok, late.error, late.data) == (False, "timeout", None)
    assert feed.on_error == [f"{tag} -timeout"]
    feed.logger.close()
    lines = log_lines(in_tmp_cwd)
    assert lines[-2:] == [f"{tag} productidMXFGX5 begin", f"{tag} -timeout"]
    assert f"{tag} productidTXFG5{suffix}None" in lines


def test_late_answer_never_answers_the_next_query(feed, quote_server):
    feed.timeoutinterval = 0.2
    quote_server.answer("21", "MXFG5", high_low("MXFG5", 1, 2), delay=0.5)
    assert feed.query_tick_data_high_low("MXFG5").error == "timeout"
    quote_server.answer("21", "TXFG5", high_low("TXFG5", 3, 4), delay=0.4)
    feed.timeoutinterval = 5
    answer = feed.query_tick_data_high_low("TXFG5")
    assert answer.ok and answer.data.commodityid == "TXFG5"


def test_what_waits_in_the_queue_never_answers_a_query(feed, quote_server):
    # An answer nobody took (about the very product asked for) is emptied out before the request goes.
    feed.i021_queue.put(recs.DTickDataHighLow(["MXFG5", "t", "7", "8"]))
    quote_server.answer("21", "MXFG5", high_low("MXFG5", 1, 2), delay=0.05)
    answer = feed.query_tick_data_high_low("MXFG5")
    assert (answer.data.dayhighprice, answer.data.daylowprice) == (1.0, 2.0)
    assert feed.i021_queue.empty()


def never_mind(feed, server):
    pass


def wait_past_the_forget_time(feed, server):
    time.sleep(0.3)  # beyond the time-out of the query that gave up


def reconnect(feed, server):
    logins = len(server.logins)
    feed._streamlink.reconnect_interval = 0.05
    server.drop()
    server.wait_for(lambda: len(server.logins) > logins)


def late_answer_waits_in_the_queue(feed, server):
    wait_until(lambda: feed.i021_queue.qsize() == 1)  # emptied out before the next request goes


NO_DATA = (False, "查無資料", None)
DATA = (True, "", "TXFG5")

# (first query's time-out, its answer: delay and whether about another product, what happens before the next
# query, the next query's answer: delay and whether it has data, what that query gets). An end marker names no
# product: only counting tells a late empty answer from the next one, so the next query ends on an empty answer
# wherever what is owed must have gone down to nothing.
OWED = {
    "a late empty answer is passed over": (0.2, 0.3, False, never_mind, 0.4, True, DATA),
    "an answer that never comes is forgotten": (0.2, 30, False, wait_past_the_forget_time, 0, False, NO_DATA),
    "a reconnect owes nothing": (0.2, 30, False, reconnect, 0, False, NO_DATA),
    "a late answer heard in the wait is owed no more": (1, 1.2, False, never_mind, 0.5, False, NO_DATA),
    "a late answer emptied out is owed no more": (1, 1.1, False, late_answer_waits_in_the_queue, 0, False,
                                                  NO_DATA),
    "a query that heard its answer is owed nothing": (0.2, 0, True, never_mind, 0, False, NO_DATA),
}


@pytest.mark.parametrize("timeout, first_delay, first_elsewhere, between, next_delay, next_data, expected",
                         OWED.values(), ids=OWED.keys())
def test_a_query_skips_the_replies_still_owed_to_earlier_ones(feed, quote_server, timeout, first_delay,
                                                              first_elsewhere, between, next_delay, next_data,
                                                              expected):
    feed.timeoutinterval = timeout
    rows = [high_low("OTHER", 1, 2)] if first_elsewhere else []  # its answer, about another product
    quote_server.answer("21", "MXFG5", *rows, delay=first_delay)
    assert feed.query_tick_data_high_low("MXFG5").error == "timeout"
    between(feed, quote_server)
    rows = [high_low("TXFG5", 3, 4)] if next_data else []
    quote_server.answer("21", "TXFG5", *rows, delay=next_delay)
    feed.timeoutinterval = 5  # an empty answer taken for an owed one leaves the query waiting all of it
    answer = feed.query_tick_data_high_low("TXFG5")
    assert (answer.ok, answer.error, answer.data and answer.data.commodityid) == expected


def test_concurrent_queries_of_one_kind_each_get_their_own_answer(feed, quote_server):
    products = ["P%dFG5" % i for i in range(4)]
    for p in products:
        quote_server.answer("23", p, open_price(p, 1, 2), delay=0.05)
    results = {}
    threads = [threading.Thread(target=lambda p=p: results.__setitem__(p, feed.query_tick_data_open(p)))
               for p in products]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert {p: r.data.commodityid for p, r in results.items()} == {p: p for p in products}


def test_refusals_and_failures(start_feed, quote_server, in_tmp_cwd):
    disabled = start_feed(connected=False, auth_homefeed=False)
    assert disabled.query_index_data("TXF") == recs.DIndexDataResponse(False, Error.MSG011, None)
    unconnected = start_feed(connected=False, homefeed_default_serverip=None)
    assert unconnected.query_tick_data_open("MXFG5") == recs.DTickDataOpenResponse(False, Error.MSG014, None)
    assert unconnected.on_error == ["不允許連線", Error.MSG014]
    feed = start_feed()
    result = feed.query_tick_data_trade(12345)  # no product kind for a number
    assert not result.ok and feed.on_error == ["query_tickdatatrade -Exception " + result.error]
    assert feed.query_tick_data_trade("MX\x01G5").ok is False
    assert quote_server.queries == []


def test_query_inside_a_push_callback_fails_at_once(feed, quote_server):
    results = []
    feed.on_index_data = lambda record: results.append(feed.query_tick_data_trade("MXFG5"))
    quote_server.push(index("TXF", 1))
    wait_until(lambda: results)
    assert results[0].error == "timeout" and quote_server.queries == []


def test_a_push_callback_may_query_another_client(start_feed, quote_server):
    pushed, asked = start_feed(), start_feed()
    quote_server.answer("20", "MXFG5", trade("MXFG5", 21857))
    results = []
    pushed.on_index_data = lambda record: results.append(asked.query_tick_data_trade("MXFG5"))
    quote_server.push(index("TXF", 1))
    wait_until(lambda: results)
    assert results[0].ok and results[0].data.matchprice == 21857.0


# --- history bars

START = dt.datetime(2025, 6, 27, 8, 45)


@pytest.mark.parametrize("interval, end, count, refusal", [
    ("D", START + dt.timedelta(days=100, hours=23), 5, None),
    ("D", START + dt.timedelta(days=101), 5, "查詢日K時指定的日期範圍超過100天"),
    ("1K", START + dt.timedelta(minutes=100), 5, None),
    ("1K", START + dt.timedelta(minutes=100, seconds=1), 5, "查詢分K時指定的日期範圍超過100分鐘"),
    ("d", START + dt.timedelta(days=2), 5, "查詢分K時指定的日期範圍超過100分鐘"),
    ("D", START - dt.timedelta(days=300), 5, None),
    ("D", START, 100, None),
    ("D", START, "100", None),
    ("D", START, 0, None),
    ("D", START, 101, "查詢不可超過100筆"),
    ("D", START, "9" * 30, "查詢不可超過100筆"),
    ("D", START, "abc", "查詢筆數請輸入數字"),
    ("D", START, "-1", "查詢筆數請輸入數字"),
    ("D", START, "5.0", "查詢筆數請輸入數字"),
    ("D", START, " 5", "查詢筆數請輸入數字"),
    ("D", START, "", "查詢筆數請輸入數字"),
    ("D", START, "²", "查詢筆數請輸入數字"),  # a digit, but no decimal one
])
def test_history_bar_checks(chart_feed, interval, end, count, refusal):
    feed, chart = chart_feed
    result = feed.get_history_bardata(interval, START, end, "1", "MXFG5", count)
    assert (result.ok, result.error) == ((True, "") if refusal is None else (False, refusal))
    assert len(chart.requests) == (refusal is None)
    assert feed.on_error == ([] if refusal is None else [refusal])


@pytest.fixture
def chart_feed(start_feed):
    with HttpServer() as server:
        chart = ChartService(server, token="T0KEN")
        chart.bars = [bar("MXFG5", "20250627", "0845%02d" % i, 1, 2, 0.5, "1.5", 10 + i) for i in range(3)]
        feed = start_feed(technical_analysis_ip=server.url)
        yield feed, chart


def test_history_bars_from_the_chart_service(chart_feed, in_tmp_cwd):
    feed, chart = chart_feed
    start = dt.datetime(2025, 6, 27, 8, 45, tzinfo=dt.timezone(dt.timedelta(hours=8)))
    result = feed.get_history_bardata("1K", start, start + dt.timedelta(minutes=5), "1", "MX&G5", 2)
    assert result.ok and [b.time for b in result.data] == ["084500", "084501"]
    assert (result.data[0].close, result.data[0].low, result.data[0].productkind) == (1.5, 0.5, "1")
    request = chart.requests[-1]
    assert request.headers["X-API-KEY"] == "T0KEN"
    assert request.target == ("/Bar?interval=1K&fdate=&ftime=1750985100&date=&time=1750985400"
                              "&productkind=1&productid=MX%26G5&count=2")
    assert feed.get_history_bardata("D", START, START, "1", "MXFG5", 0).data[0].volume == 10
    feed.logger.close()
    text = (in_tmp_cwd / "logs" / "homefeed.txt").read_text(encoding="utf-8")
    assert "get_history_bardata -begin interval:1K, startdate:2025-06-27 08:45:00+08:00" in text
    assert "T0KEN" not in text


def test_history_bar_failures(chart_feed):
    feed, chart = chart_feed
    chart.failure = "查無商品"
    assert feed.get_history_bardata("D", START, START, "1", "MXFG5", 5) == recs.BarDataResponse(False, "查無商品", None)
    assert feed.on_error[-1] == "get_history_bardata -Error 查無商品"
    chart.failure, chart.bars = None, [{"productId": "MXFG5"}]
    result = feed.get_history_bardata("D", START, START, "1", "MXFG5", 5)
    assert (result.ok, result.data) == (False, None) and feed.on_error[-1].startswith("get_history_bardata -Exception ")
    feed._usersettings.technical_analysis_token = "WRONG"
    result = feed.get_history_bardata("D", START, START, "1", "MXFG5", 5)
    assert not result.ok and feed.on_error[-1].startswith("get_history_bardata -Error ")
    assert feed.get_history_bardata("D", START, START, "1", "MX\x01G5", 5).ok is False
    feed.close()
    assert feed.get_history_bardata("D", START, START, "1", "MXFG5", 5) == recs.BarDataResponse(
        False, Error.MSG011, None)


@pytest.mark.parametrize("reply, text", [
    (Reply(status=404), "HTTP 404 from {url}/Bar"),  # the route's query (the product) is left out
    (Reply(body="<html>"), "reply is not JSON"),
    (Reply(body='{"success": "否"}'.encode("cp950")), "reply is not JSON"),  # not UTF-8
    (Reply(body={"message": ""}), "reply has no success"),
    (Reply(body={"success": True, "data": [{"productId": "MXFG5"}]}), "reply has no "),
    (Reply(body=[]), "reply is not of the form asked for"),
])
def test_an_odd_chart_reply_says_what_happened(chart_feed, reply, text):
    feed, chart = chart_feed
    chart.server.route("/Bar", reply, method="GET")
    result = feed.get_history_bardata("D", START, START, "1", "MXFG5", 5)
    text = text.format(url=chart.url)
    assert (result.ok, result.data) == (False, None) and result.error.startswith(text)
    assert feed.on_error[-1].endswith(" " + result.error)


def test_bad_arguments_are_reported_as_values(feed):
    for product in (None, 123):
        answer = feed.query_tick_data_trade(product)
        assert (answer.ok, answer.data) == (False, None) and answer.error
    bars = feed.get_history_bardata(None, None, None, None, None, None)
    assert (bars.ok, bars.data) == (False, None) and bars.error


def test_a_query_held_for_the_login_counts_on_the_new_line(feed, quote_server):
    """A query made while a new line logs in goes out after the login, on that line: what it is owed there
    is counted, so its late empty answer is not taken for the next query's."""
    log_in = hold_the_next_login(feed, quote_server)
    feed.timeoutinterval = 0.3
    quote_server.answer("21", "MXFG5", delay=0.5)  # the end marker alone, late
    results = []
    asking = threading.Thread(target=lambda: results.append(feed.query_tick_data_high_low("MXFG5")))
    asking.start()
    asking.join(0.1)  # its frame waits for the login
    log_in()
    asking.join(10)
    assert results[0].error == "timeout"
    feed.timeoutinterval = 5
    quote_server.answer("21", "TXFG5", high_low("TXFG5", 3, 4), delay=0.6)
    answer = feed.query_tick_data_high_low("TXFG5")
    assert (answer.ok, answer.error, answer.data and answer.data.commodityid) == (True, "", "TXFG5")
    assert quote_server.refused == []
