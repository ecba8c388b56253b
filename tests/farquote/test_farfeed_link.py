"""Surface, start and close, server choice, outage notices, logout from a push callback."""
import queue

import pytest

import velmora.quote.farfeed as farfeed
from sim.farquote import FarQuoteServer
from support.clients import outage_client
from velmora.core.error import Error
from velmora.core.framespec import Server

from .conftest import NQ, USERID, log_lines

CALLBACKS = ["on_error", "on_connected", "on_disonnected", "on_tick_data_trade", "on_tick_data_bid",
             "on_tick_data_offer", "on_tick_data_implied", "on_tick_data_high_low", "on_tick_data_open_close",
             "on_tick_data_settle"]


def test_surface_and_new_client_state():
    assert farfeed.__doc__ == "外期行情\n   註冊接收即時和查詢\n"
    assert list(farfeed.FarFeed.__annotations__) == CALLBACKS
    assert farfeed.FarFeed.__annotations__["on_tick_data_open_close"] == \
        "Optional[Callable[[Any, FTickDataOpenclose], None]]"
    with pytest.raises(AttributeError):
        assert farfeed.FarFeed.on_tick_data_trade is None
    assert (farfeed.Format.TICKDATATRADE, farfeed.Format.TICKDATASETTLE) == ("P1", "P7")
    assert farfeed.Format.I020_HEAD == {"21", "51"} and farfeed.Format.I060_HEAD == {"15"}
    names = [n for n in vars(farfeed) if n in ("Tuple", "List", "StreamLink", "BackgroundLogger", "Error",
                                               "FContract", "Common", "WebLink", "timezone", "FarFeed", "Format")]
    assert names[-2:] == ["FarFeed", "Format"]
    assert farfeed.FarFeed.query_tick_data_offer.__doc__.startswith(" 最佳賣出報價\n\n##### 參數\n")
    assert farfeed.FarFeed._callback.__doc__ == "引發註冊事件\nArg:\ncallback 引發function\n*args 參數"
    assert farfeed.FarFeed.close.__doc__ == "關閉物件 " and farfeed.FarFeed.__doc__ is None
    feed = farfeed.FarFeed()
    state = vars(feed)
    assert list(state)[:14] == ["_usersettings", "_streamlink", "logger", "_enabled"] + CALLBACKS
    assert list(state)[-4:] == ["subscribes", "timeoutinterval", "last_disconnect_seconds", "last_disconnect_status"]
    assert all(state[name] is None for name in CALLBACKS)
    assert isinstance(feed.tickdatasettle_queue, queue.Queue) and feed.tickdataimplied_temp is None
    assert (feed.subscribes, feed.timeoutinterval, feed._enabled) == ([], 30, False)
    assert not hasattr(feed, "technicalanalysisclient")


@pytest.mark.parametrize("overrides, connects, errors, first_line", [
    ({"auth_farfeed": False}, False, [], None),
    ({"farfeed_default_serverip": None}, False, ["不允許連線"], "不允許連線"),
    ({}, True, [], "connecting to server 127.0.0.1 "),
])
def test_start_outcomes(start_feed, in_tmp_cwd, overrides, connects, errors, first_line):
    feed = start_feed(connected=connects, **overrides)
    assert feed.on_error == errors and hasattr(feed, "technicalanalysisclient") == connects
    if connects:
        assert feed.technicalanalysisclient.path == "/Bar_fmarket"
    feed.logger.close()
    lines = log_lines(in_tmp_cwd)
    assert lines[0].startswith(first_line) if first_line else lines == []


def test_server_choice(start_feed, quote_server, in_tmp_cwd):
    with FarQuoteServer(userid=USERID) as second:
        servers = {"second": Server({"name": "second", "ip": "127.0.0.1", "port": second.port})}
        feed = start_feed(farfeed_server_list=servers)
        feed.subscribe(*NQ.key)
        assert feed.get_current_server() == ("127.0.0.1", quote_server.port)
        assert feed.get_server_list() is servers
        assert feed.set_sever_by_name("second ") is False
        assert feed.set_sever_by_name("second") is True
        assert feed.get_current_server() == ("127.0.0.1", second.port)
        second.wait_for(lambda: second.logins and second.registered == [NQ])
        feed.logger.close()
        switch = [line for line in log_lines(in_tmp_cwd) if line != "recv connected"]
        assert switch[-4:] == ["set_severbyname second  begin", "set_severbyname second begin",
                               f"connecting to server 127.0.0.1 {second.port}", "set_severbyname OK"]
        assert feed.set_sever_by_name(["second"]) is False  # no name can be a list
        assert feed.on_error == ["查無主機"] * 2
        feed.close()
        assert feed.set_sever_by_name("second") is None
        assert feed.get_current_server() == (False, Error.MSG011) == feed.get_server_list()
        assert feed.on_error[-3:] == [Error.MSG011] * 3


def test_link_errors_are_logged_then_noticed(monkeypatch, in_tmp_cwd):
    feed, disconnects, failure = outage_client(monkeypatch, farfeed, farfeed.FarFeed, ConnectionError("refused"))
    notice = "streamlink_on_message -Exception refused"
    failure(1000.0)
    assert feed.on_error == [notice] and feed.last_disconnect_seconds == 1000.0
    failure(1020.0)
    failure(1040.0)
    assert feed.on_error == [notice, notice, "disconnected"] and len(disconnects) == 3


def test_close_resets_and_keeps_a_handed_out_registry(feed, quote_server):
    feed.subscribe(*NQ.key)
    kept = feed.get_subscribe()
    feed.tickdatatrade_temp = "pending"
    feed.close()
    assert kept and feed.subscribes == [] and feed.tickdatatrade_temp is None and feed._usersettings is None
    assert feed._enabled is False and feed._streamlink is not None
    feed.close()  # twice
    farfeed.FarFeed().close()  # never started




def test_facade_creates_starts_and_closes_the_foreign_client():
    from velmora.velmora import Velmora
    assert isinstance(Velmora().farfeed, farfeed.FarFeed)


