"""Start, close, the link handlers, re-registration by kind on reconnect, server switch refusal."""
import queue
from types import SimpleNamespace

import pytest

import velmora.quote.stockfeed as stockfeed
from sim.stockquote import (
    DATA01,
    DATA06,
    DATA10,
    DATA12,
    HEAD_LOGIN,
    OTC_DATA01,
    OTC_DATA06,
    OTC_DATA11,
    OTC_DATA12,
    StockQuoteServer,
)
from support.clients import outage_client
from velmora.core.error import Error
from velmora.core.framespec import Server

from .conftest import USERID, Errors, log_lines, wait_until

CALLBACKS = ["on_base_data", "on_tick_data", "on_tick_data_open_close", "on_index_data", "on_otc_base_data",
             "on_otc_tick_data", "on_otc_tick_data_open_close", "on_otc_index_data"]
QUEUES = ["base_data_queue", "otc_base_data_queue", "tick_data_queue", "tick_data_open_close_queue",
          "index_data_queue"]


def test_new_client_state_and_module():
    feed = stockfeed.StockFeed()
    state = vars(feed)
    assert list(state) == ["_usersettings", "_streamlink", "logger", "_enabled", "on_error", "on_connected",
                           "on_disonnected", *CALLBACKS, *QUEUES, "subscribes", "timeoutinterval",
                           "last_disconnect_seconds", "last_disconnect_status"]
    assert all(isinstance(state[q], queue.Queue) for q in QUEUES) and len({id(state[q]) for q in QUEUES}) == 5
    assert (feed._enabled, feed.subscribes, feed.timeoutinterval) == (False, [], 30)
    assert (feed.last_disconnect_seconds, feed.last_disconnect_status) == (0, False)
    assert all(getattr(stockfeed.StockFeed, name) is None for name in CALLBACKS)
    assert not hasattr(stockfeed.StockFeed, "on_connected")
    assert stockfeed.StockFeed.__annotations__["on_tick_data"] == "Optional[Callable[[TickData], None]]"
    assert [getattr(stockfeed.Format, n) for n in ("Data01", "Data03", "Data06", "Data10", "Data12", "OTC_Data01",
                                              "OTC_Data03", "OTC_Data06", "OTC_Data11", "OTC_Data12")] == [
        "1", "3", "6", "10", "12", "22", "24", "27", "32", "33"]
    assert stockfeed.__doc__ == "現貨行情\n   註冊接收即時和查詢\n"
    for name in ("Tuple", "StreamLink", "StockFeedSpec", "QuoteSpec", "Raw", "BackgroundLogger", "Error",
                 "TickData", "IndexDataResponse", "dataclass", "os", "queue"):
        assert hasattr(stockfeed, name), name
    assert [n for n in vars(stockfeed) if not n.startswith("_")][-2:] == ["StockFeed", "Format"]
    with pytest.raises(TypeError):
        stockfeed.StockFeed(1)


@pytest.mark.parametrize("overrides, enabled, connects, errors, lines", [
    ({"auth_stockfeed": False}, False, False, [], []),
    ({"stockfeed_default_serverip": None}, True, False, ["不允許連線"], ["不允許連線"]),
    ({}, True, True, [], ["connecting to server 127.0.0.1 {port}"]),
])
def test_start_outcomes(start_feed, stock_server, in_tmp_cwd, overrides, enabled, connects, errors, lines):
    feed = start_feed(connected=connects, **overrides)
    assert feed._enabled == enabled and feed.on_error == errors
    assert feed._streamlink is not None and feed.logger is not None
    assert feed._streamlink.handshakebuffer[28:46] == b"API".ljust(18)
    assert feed._streamlink.accepthead == {b"\xa7", b"\xa8"}
    feed.logger.close()
    start_lines = [line for line in log_lines(in_tmp_cwd) if line != "recv connected"]
    assert start_lines == [line.format(port=stock_server.port) for line in lines]
    if not enabled:
        assert feed.query_tick_data("2330").error == Error.MSG011 and feed.sub_stock("2330") == (False, Error.MSG011)


def test_login_frame_on_every_connect(feed, stock_server):
    raw = stock_server.frames.wait_connection().frames[0].raw
    assert raw[:1] == HEAD_LOGIN and raw[28:46] == USERID.encode().ljust(18) and raw[46:] == b"  \x00\x00\xaa"
    assert stock_server.logins == [USERID] and stock_server.refused == []


def test_reconnect_registers_each_code_by_the_kinds_it_holds(feed, stock_server):
    feed.sub_stock("2330")
    feed.sub_otc("2330")
    feed.sub_index("IX0103")
    feed.sub_otc_index("IX0103")
    feed.sub_otc("5483")
    feed.sub_index("IX0001")
    feed.unsub_otc("2330")          # leaves the registry, keeps its listed registration
    feed.unsub_index("IX0001")      # gone for good
    assert feed.get_subscribe() == ["IX0103", "5483"]
    stock_server.wait_for(lambda: len(stock_server.registrations) == 16)
    live = stock_server.registered()
    connected = []
    feed.on_connected = lambda: connected.append(True)
    feed._streamlink.reconnect_interval = 0.05
    stock_server.forget()
    stock_server.drop()
    stock_server.wait_for(lambda: len(stock_server.logins) == 2 and len(stock_server.registrations) == 8)
    again = [(r.transcode, r.code) for r in stock_server.registrations]
    # In order of first subscription, each code by the kinds it still holds.
    assert again == [(DATA01, "2330"), (DATA06, "2330"), (DATA12, "2330"), (DATA10, "IX0103"),
                     (OTC_DATA12, "IX0103"), (OTC_DATA01, "5483"), (OTC_DATA06, "5483"), (OTC_DATA11, "5483")]
    assert sorted(again) == sorted(live)
    wait_until(lambda: connected)
    assert feed.last_disconnect_status is False and feed.get_subscribe() == ["IX0103", "5483"]


def test_server_switch_refusal(start_feed, stock_server, in_tmp_cwd):
    feed = start_feed()
    assert feed.get_current_server() == ("127.0.0.1", stock_server.port)
    assert feed.get_server_list() is feed._usersettings.stockfeed_server_list == {}
    assert feed.set_sever_by_name("backup") is False
    assert feed.set_sever_by_name(["backup"]) is False  # no name can be a list
    assert feed.on_error == ["查無主機"] * 2
    feed.close()
    assert feed.set_sever_by_name("backup") is None
    assert feed.get_current_server() == (False, Error.MSG011) == feed.get_server_list()
    assert feed.on_error == ["查無主機"] * 2 + [Error.MSG011] * 3
    lines = [line for line in log_lines(in_tmp_cwd) if line.startswith("set_severbyname")]
    assert lines == ["set_severbyname backup begin", "set_severbyname ['backup'] begin"]  # then the log is closed


def test_server_switch_to_a_listed_server(start_feed, stock_server, in_tmp_cwd):
    with StockQuoteServer(userid=USERID) as second:
        servers = {"second": Server({"name": "second", "ip": "127.0.0.1", "port": second.port})}
        feed = start_feed(stockfeed_server_list=servers)
        feed.sub_index("IX0001")
        assert feed.set_sever_by_name("second") is True
        assert feed.get_current_server() == ("127.0.0.1", second.port)
        second.wait_for(lambda: second.logins and second.registrations)
        assert [(r.transcode, r.code) for r in second.registrations] == [(DATA10, "IX0001")]


def test_logging_before_start_does_nothing():
    feed = stockfeed.StockFeed()
    feed.on_error = Errors()
    assert feed.set_sever_by_name("backup") is None
    assert feed.query_base_data("2330").error == Error.MSG011
    assert feed.get_subscribe() is None
    feed._streamlink_on_alive("recv alive")
    feed._streamlink_on_error(ConnectionError("refused"))
    assert feed.on_error == [Error.MSG011, Error.MSG011]


def test_outage_notices_are_throttled(monkeypatch):
    feed, disconnects, failure = outage_client(monkeypatch, stockfeed, stockfeed.StockFeed,
                                               ConnectionError("connect time out"))
    notice = "streamlink_on_message -Exception connect time out"
    failure(1000.0)
    assert feed.on_error == [notice] and feed.last_disconnect_seconds == 1000.0
    for at in (1010.0, 1030.0):
        failure(at)
    assert feed.on_error == [notice]
    failure(1031.0)
    assert feed.on_error == [notice, notice, "disconnected"] and feed.last_disconnect_status is True
    failure(1100.0)
    assert len(feed.on_error) == 3 and len(disconnects) == 5


def test_close_resets_and_restart(feed, stock_server):
    feed.sub_stock("2330")
    kept = feed.subscribes
    feed.tick_data_queue.put("stale")
    first_link, first_log = feed._streamlink, feed.logger
    feed.close()
    assert kept == ["2330"] and feed.subscribes == [] and feed.subscribes is not kept
    assert feed.tick_data_queue.empty() and feed._usersettings is None and feed._enabled is False
    assert feed._streamlink is first_link and feed.logger is first_log
    stock_server.frames.wait_connection(1).wait_closed()
    feed.close()
    stockfeed.StockFeed().close()   # a client that never started


def line(fail_after=None):
    """A link whose `send` records frames, and breaks once `fail_after` went out."""
    sent = []

    def send(frame):
        if fail_after is not None and len(sent) >= fail_after:
            raise BrokenPipeError("broken pipe")
        sent.append(frame)
    return SimpleNamespace(send=send, sent=sent)


@pytest.mark.parametrize("fail_after, heads, errors", [
    (None, [b"\xa1", b"\xa4", b"\xa4", b"\xa4"], ["connected"]),
    (0, [], ["streamlink_on_connected -Exception broken pipe"]),
    (2, [b"\xa1", b"\xa4"], ["streamlink_on_connected -Exception broken pipe"]),
])
def test_connect_handler_login_then_registrations_then_on_connected(fail_after, heads, errors):
    feed = stockfeed.StockFeed()
    feed.on_error, feed._enabled, feed._streamlink = Errors(), True, line()
    feed._usersettings = type("S", (), {"userid": USERID})()
    assert feed.sub_otc("5483") == (True, "")
    feed._streamlink = line(fail_after)
    feed.on_connected = lambda: feed.on_error.append("connected")
    feed.last_disconnect_status = True
    feed._streamlink_on_connected("recv connected")
    assert [f[:1] for f in feed._streamlink.sent] == heads and feed.on_error == errors
    assert [f[50] for f in feed._streamlink.sent[1:]] == [OTC_DATA01, OTC_DATA06, OTC_DATA11][:max(len(heads) - 1, 0)]
    assert feed.last_disconnect_status is False


def test_close_forgets_what_to_register_again(feed, stock_server):
    feed.sub_stock("2330")
    stock_server.wait_for(lambda: len(stock_server.registrations) == 3)
    feed.close()
    restarted = feed
    restarted._usersettings = type("S", (), {"userid": USERID, "intervalSeconds": 30, "auth_stockfeed": True,
                                            "stockfeed_default_serverip": "127.0.0.1",
                                            "stockfeed_default_serverport": stock_server.port,
                                            "stockfeed_server_list": {}})()
    stock_server.forget()
    restarted.start()
    stock_server.wait_for(lambda: len(stock_server.logins) == 2)
    restarted.sub_index("IX0001")
    stock_server.wait_for(lambda: stock_server.registrations)
    assert [(r.transcode, r.code) for r in stock_server.registrations] == [(DATA10, "IX0001")]
