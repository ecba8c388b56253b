"""The eight snapshot queries (one table), their matching of answers, refusals and failures."""
import threading

import pytest

import velmora.quote.stockrecs as recs
from sim.stockquote import (
    BASE,
    DATA01,
    DATA06,
    DATA10,
    DATA12,
    INDEX,
    OPEN_CLOSE,
    OTC_DATA01,
    OTC_DATA06,
    OTC_DATA11,
    OTC_DATA12,
    TICK,
    package,
    with_code,
)
from velmora.core.error import Error

from .conftest import log_lines, wait_until

# (query, request code, reply format, columns, record, response, code asked)
QUERIES = [
    ("query_base_data", DATA01, "1", BASE, recs.BaseData, recs.BaseDataResponse, "2330"),
    ("query_tick_data", DATA06, "6", TICK, recs.TickData, recs.TickDataResponse, "2330"),
    ("query_tick_open_close", DATA12, "12", OPEN_CLOSE, recs.TickDataOpenClose, recs.TickDataOpenCloseResponse,
     "2330"),
    ("query_otc_base_data", OTC_DATA01, "22", BASE, recs.OTCBaseData, recs.OTCBaseDataResponse, "5483"),
    ("query_otc_tick_data", OTC_DATA06, "27", TICK, recs.TickData, recs.TickDataResponse, "5483"),
    ("query_otc_tick_open_close", OTC_DATA11, "32", OPEN_CLOSE, recs.TickDataOpenClose,
     recs.TickDataOpenCloseResponse, "5483"),
    ("query_index_data", DATA10, "10", INDEX, recs.IndexData, recs.IndexDataResponse, "IX0001"),
    ("query_otc_index_data", OTC_DATA12, "33", INDEX, recs.IndexData, recs.IndexDataResponse, "IX0043"),
]
IDS = [q[0] for q in QUERIES]


@pytest.mark.parametrize("name, transcode, fmt, columns, record, response, code", QUERIES, ids=IDS)
def test_query_outcomes(feed, stock_server, in_tmp_cwd, name, transcode, fmt, columns, record, response, code):
    query = getattr(feed, name)
    row = with_code(columns, code)
    stock_server.answer(transcode, code, package(fmt, row))
    result = query(code)
    assert result == response(ok=True, error="", data=record(row)) and type(result) is response
    sent = stock_server.queries[-1]
    assert (sent.transcode, sent.code, len(sent.raw)) == (transcode, code, 74)
    # An answer about another code is passed over until the time runs out.
    feed.timeoutinterval = 0.3
    stock_server.answer(transcode, code, package(fmt, with_code(columns, "OTHER")))
    assert query(item=code) == response(ok=False, error="timeout", data=None)
    assert feed.on_error == [f"{name} -timeout"]
    feed.logger.close()
    lines = log_lines(in_tmp_cwd)
    assert lines[-4:] == [f"{name} item{code} begin", f"{name} item{code}  response{record(row)!r}",
                          f"{name} item{code} begin", f"{name} -timeout"]


def test_late_answer_never_answers_the_next_query(feed, stock_server):
    feed.timeoutinterval = 0.5
    stock_server.answer(DATA06, "2317", package("6", with_code(TICK, "2317")), delay=0.7)
    assert feed.query_tick_data("2317").error == "timeout"
    # The late answer names its code: it is passed over.
    stock_server.answer(DATA06, "2330", package("6", TICK[:5] + ["999.0"] + TICK[6:]), delay=1.0)
    feed.timeoutinterval = 5
    answer = feed.query_tick_data("2330")
    assert answer.ok and answer.data.trade_price == 999.0


FOUR = with_code(BASE, "四維")  # 四 is A5 7C in Big5: its second byte is "|"
ERR = "streamlink_on_message -Exception "

# (query, request code, code asked, the reply's packages, the answer's columns, error texts)
REPLIES = {
    "another market's code first": ("query_tick_data", DATA06, "2330",
                                    [package("27", with_code(TICK, "5483")), package("6", TICK)], TICK, []),
    "a bar is a package boundary": ("query_index_data", DATA10, "IX0001", ["", package("10", INDEX), ""], INDEX, []),
    "a code alone fails, the rest arrives": ("query_otc_index_data", OTC_DATA12, "IX0001",
                                             ["1", package("33", INDEX)], INDEX, [ERR + "list index out of range"]),
    "codes that yield nothing": ("query_index_data", DATA10, "IX0001",
                                 [package("3", TICK), package("24", TICK), package("10 ", INDEX),
                                  package("10", INDEX)], INDEX, []),
    "四 in a column": ("query_otc_base_data", OTC_DATA01, "四維", [package("22", FOUR)], FOUR, []),
}


@pytest.mark.parametrize("name, transcode, code, packages, columns, errors", REPLIES.values(), ids=REPLIES.keys())
def test_reply_packages(feed, stock_server, name, transcode, code, packages, columns, errors):
    stock_server.answer(transcode, code, *packages)
    result = getattr(feed, name)(code)
    assert result.ok and result.data == type(result.data)(columns)
    assert feed.on_error == errors


def test_an_unreadable_reply_still_answers_its_own_query(feed, stock_server):
    feed.timeoutinterval = 0.5
    stock_server.answer(DATA06, "2330", package("6", ["2330", "too short"]))
    assert feed.query_tick_data("2330").error == "timeout"
    # Its reply came: nothing is owed, so the next query takes its own answer.
    stock_server.answer(DATA06, "2330", package("6", TICK))
    feed.timeoutinterval = 5
    assert feed.query_tick_data("2330") == recs.TickDataResponse(True, "", recs.TickData(TICK))
    assert feed.on_error == [ERR + "list index out of range", "query_tick_data -timeout"]


def test_replies_nobody_asked_for_are_not_kept(feed, stock_server):
    pushed = []
    feed.on_index_data = pushed.append
    for _, _, fmt, columns, *_ in QUERIES:
        stock_server.reply(package(fmt, columns))
    stock_server.push(package("10", INDEX))  # comes after the replies
    wait_until(lambda: pushed)
    queues = ["base_data_queue", "otc_base_data_queue", "tick_data_queue", "tick_data_open_close_queue",
              "index_data_queue"]
    assert [getattr(feed, q).qsize() for q in queues] == [0] * 5
    stock_server.answer(DATA10, "IX0001", package("10", INDEX[:2] + ["1.5"]))
    assert feed.query_index_data("IX0001").data.latest_index == 1.5


def test_concurrent_queries_of_a_shared_queue_each_get_their_own_answer(feed, stock_server):
    asks = [("query_tick_data", DATA06, "6", "2330"), ("query_otc_tick_data", OTC_DATA06, "27", "5483"),
            ("query_tick_data", DATA06, "6", "2317"), ("query_otc_tick_data", OTC_DATA06, "27", "6488")]
    for _, transcode, fmt, code in asks:
        stock_server.answer(transcode, code, package(fmt, with_code(TICK, code)), delay=0.05)
    results = {}
    threads = [threading.Thread(target=lambda n=n, c=c: results.__setitem__(c, getattr(feed, n)(c)))
               for n, _, _, c in asks]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert {c: r.data.stock_code for c, r in results.items()} == {c: c for *_, c in asks}


def test_refusals_and_failures(start_feed, stock_server, in_tmp_cwd):
    disabled = start_feed(connected=False, auth_stockfeed=False)
    assert disabled.query_index_data("IX0001") == recs.IndexDataResponse(False, Error.MSG011, None)
    assert disabled.on_error == [Error.MSG011]
    unconnected = start_feed(connected=False, stockfeed_default_serverip=None)
    assert unconnected.query_tick_open_close("2330") == recs.TickDataOpenCloseResponse(False, Error.MSG014, None)
    assert unconnected.on_error == ["不允許連線", Error.MSG014]
    feed = start_feed()
    result = feed.query_base_data(2330)          # a number is no item: refused before anything else
    assert result == recs.BaseDataResponse(False, "值的型別不符: item 應為文字", None)
    assert feed.on_error == ["query_base_data -Exception " + result.error]
    assert stock_server.queries == []
    feed.logger.close()
    assert "query_base_data item2330 begin" not in log_lines(in_tmp_cwd)


def test_on_error_raising_on_a_refusal_takes_the_failure_path(start_feed):
    feed = start_feed(connected=False, stockfeed_default_serverip=None)
    seen = []

    def on_error(text):
        seen.append(text)
        if text == Error.MSG014:
            raise RuntimeError("once")

    feed.on_error = on_error
    assert feed.query_base_data("2330") == recs.BaseDataResponse(False, "once", None)
    assert seen == [Error.MSG014, "query_base_data -Exception once"]


def test_query_inside_a_push_callback_fails_at_once(feed, stock_server):
    results = []
    feed.on_index_data = lambda record: results.append(feed.query_tick_data("2330"))
    stock_server.push(package("10", INDEX))
    wait_until(lambda: results)
    assert results[0].error == "timeout" and stock_server.queries == []


def test_close_empties_the_queues(feed):
    feed.base_data_queue.put(recs.BaseData(BASE))
    feed.close()
    assert feed.base_data_queue.empty()
