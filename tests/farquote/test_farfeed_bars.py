"""History bars over "/Bar_fmarket": checks, the route with the contract as product id, failures."""
import datetime as dt

import pytest

from sim.chart import ChartService, bar
from sim.httpserver import HttpServer
from velmora.core.error import Error
from velmora.quote.farrecs import BarDataResponse

from .conftest import log_lines

START = dt.datetime(2025, 6, 10, 9, 0)
GC = ("1", "CMX", "GC", "202508", "F", "")


@pytest.fixture
def chart_feed(start_feed):
    with HttpServer() as server:
        chart = ChartService(server, token="T0KEN", path="/Bar_fmarket")
        chart.bars = [bar("CMX|GC|202508|F|", "20250610", "0900%02d" % i, 1, 2, 0.5, "1.5", 10 + i) for i in range(8)]
        feed = start_feed(technical_analysis_ip=server.url)
        yield feed, chart


@pytest.mark.parametrize("interval, end, count, refusal", [
    ("D", START + dt.timedelta(days=100, hours=23, minutes=59, seconds=59), 5, None),
    ("D", START + dt.timedelta(days=101), 5, "查詢日K時指定的日期範圍超過100天"),
    ("1K", START + dt.timedelta(minutes=100), 5, None),
    ("1K", START + dt.timedelta(minutes=100, seconds=1), 5, "查詢分K時指定的日期範圍超過100分鐘"),
    ("d", START + dt.timedelta(hours=2), 5, "查詢分K時指定的日期範圍超過100分鐘"),
    ("1K", START - dt.timedelta(days=3), 5, None),
    ("D", START, "0100", None),
    ("D", START, 101, "查詢不可超過100筆"),
    ("D", START, "2.5", "查詢筆數請輸入數字"),
    ("D", START, "", "查詢筆數請輸入數字"),
    ("D", START, "-1", "查詢筆數請輸入數字"),
])
def test_history_bar_checks(chart_feed, interval, end, count, refusal):
    feed, chart = chart_feed
    result = feed.get_history_bardata(interval, START, end, *GC, count)
    assert (result.ok, result.error) == ((True, "") if refusal is None else (False, refusal))
    assert len(chart.requests) == (refusal is None)
    assert feed.on_error == ([] if refusal is None else [refusal])


@pytest.mark.parametrize("count, returned", [(5, 5), (0, 1), ("0100", 8)])
def test_bars_route_and_log(chart_feed, in_tmp_cwd, count, returned):
    feed, chart = chart_feed
    start = dt.datetime(2025, 6, 10, 8, 0, tzinfo=dt.timezone(dt.timedelta(hours=8)))
    result = feed.get_history_bardata("1K", start, start + dt.timedelta(minutes=90), *GC, count)
    assert result.ok and len(result.data) == returned and result.data[0].time == "090000"
    assert (result.data[0].close, result.data[0].volume, result.data[0].productId) == (1.5, 10, "CMX|GC|202508|F|")
    request = chart.requests[-1]
    assert request.headers["X-API-KEY"] == "T0KEN"
    assert request.target == ("/Bar_fmarket?interval=1K&fdate=&ftime=1749513600&date=&time=1749519000"
                              f"&productkind=1&productid=CMX%7CGC%7C202508%7CF%7C&count={count}")
    feed.logger.close()
    lines = log_lines(in_tmp_cwd)
    assert ("get_history_bardata -begin interval:1K, startdate:2025-06-10 08:00:00+08:00, "
            "enddate:2025-06-10 09:30:00+08:00, productkind:1, exchange:CMX, symbol:GC, ym:202508, cp:F, strike: "
            f"count:{count}") in lines
    assert any(line.startswith("get_history_bardata -response ") for line in lines)
    assert "T0KEN" not in "\n".join(lines)


def test_bar_values_are_percent_encoded(chart_feed):
    feed, chart = chart_feed
    assert feed.get_history_bardata("1K", START, START, "1", "C&E", "G?C", "2025#8", "F", "1=2", 1).ok
    assert chart.requests[-1].query["productid"] == ["C&E|G?C|2025#8|F|1=2"]
    result = feed.get_history_bardata("1K", START, START, "1", "CMX", "G\x01C", "202508", "F", "", 1)
    assert not result.ok and "U+0001" in result.error and len(chart.requests) == 1


def test_history_bar_failures(chart_feed):
    feed, chart = chart_feed
    chart.failure = "查無商品"
    assert feed.get_history_bardata("D", START, START, *GC, 5) == BarDataResponse(False, "查無商品", None)
    assert feed.on_error[-1] == "get_history_bardata -Error 查無商品"
    chart.failure, chart.bars = None, [{"productId": "x", "open": None}]
    result = feed.get_history_bardata("D", START, START, *GC, 5)
    assert (result.ok, result.data) == (False, None) and feed.on_error[-1].startswith("get_history_bardata -Exception ")
    result = feed.get_history_bardata("D", START, START.replace(tzinfo=dt.timezone.utc), *GC, 5)
    assert not result.ok and feed.on_error[-1].startswith("get_history_bardata -Exception ")
    feed._usersettings.technical_analysis_token = "WRONG"
    result = feed.get_history_bardata("D", START, START, *GC, 5)
    assert not result.ok and feed.on_error[-1].startswith("get_history_bardata -Error ")
    feed.close()
    assert feed.get_history_bardata("D", START, START, *GC, 5) == BarDataResponse(False, Error.MSG011, None)
