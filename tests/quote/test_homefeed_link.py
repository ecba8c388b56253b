"""Start, server choice, the link handlers, re-registration on reconnect and close."""
import queue
import threading

import pytest

import velmora.quote.homefeed as homefeed
from sim.homequote import HomeQuoteServer, trade
from support import wait_until
from support.clients import outage_client
from velmora.core.error import Error

from .conftest import USERID, Errors, log_lines, make_server


def test_new_client_state():
    feed = homefeed.HomeFeed()
    state = vars(feed)
    assert len(state) == 32 and list(state)[:5] == ["_usersettings", "_streamlink", "logger", "_enabled", "on_error"]
    assert (feed.timeoutinterval, feed.last_disconnect_seconds, feed.last_disconnect_status) == (30, 0, False)
    assert isinstance(feed.i072_queue, queue.Queue) and feed.i020_subscribes == [] and feed.i082_temp is None
    assert not hasattr(feed, "technicalanalysisclient")
    assert homefeed.HomeFeed.on_tick_data_trade is None
    assert homefeed.HomeFeed.__annotations__["on_index_data"] == "Optional[Callable[[Any, DIndexData], None]]"
    assert homefeed.Format.I020_HEAD == {"21", "51"} and homefeed.Format.X010 == "X010"
    assert homefeed.__doc__ == "內期行情\n   註冊接收即時和查詢\n"
    with pytest.raises(TypeError):
        homefeed.HomeFeed(1)


@pytest.mark.parametrize("overrides, enabled, connects, errors, first_line", [
    ({"auth_homefeed": False}, False, False, [], None),
    ({"auth_homefeed": 0}, 0, False, [], None),
    ({"auth_homefeed": None}, None, True, [], "connecting to server 127.0.0.1 "),
    ({"homefeed_default_serverip": None}, True, False, ["不允許連線"], "不允許連線"),
])
def test_start_outcomes(start_feed, in_tmp_cwd, overrides, enabled, connects, errors, first_line):
    feed = start_feed(connected=connects, **overrides)
    assert feed._enabled == enabled and feed.on_error == errors
    assert hasattr(feed, "technicalanalysisclient") == connects
    assert feed._streamlink is not None and feed.logger is not None
    feed.logger.close()
    lines = log_lines(in_tmp_cwd)
    assert lines[0].startswith(first_line) if first_line else lines == []


def test_server_choice(start_feed, quote_server, in_tmp_cwd):
    with HomeQuoteServer(userid=USERID) as second:
        feed = start_feed(homefeed_server_list={"second": make_server("second", second.port)})
        feed.subscribe_trade_bid_offer("MXFG5")
        assert feed.get_current_server() == ("127.0.0.1", quote_server.port)
        assert feed.get_server_list() is feed._usersettings.homefeed_server_list
        assert feed.set_sever_by_name("Second") == (False, "查無主機")
        assert feed.set_sever_by_name("second") == (True, "")
        assert feed.get_current_server() == ("127.0.0.1", second.port)
        second.wait_for(lambda: second.logins and len(second.registrations) == 4)
        assert [r.code for r in second.registrations] == ["20", "22", "80", "82"]
        feed.logger.close()
        switch = [line for line in log_lines(in_tmp_cwd) if line != "recv connected"]  # the link's own thread
        assert switch[-4:] == ["set_severbyname Second begin", "set_severbyname second begin",
                               f"connecting to server 127.0.0.1 {second.port}", "set_severbyname OK"]
        assert feed.on_error == ["查無主機"]
        assert feed.set_sever_by_name(["second"]) == (False, "查無主機")  # no name can be a list
        feed.close()
        assert feed.set_sever_by_name("second") == (False, Error.MSG011)
        assert feed.get_current_server() == (False, Error.MSG011) == feed.get_server_list()


def test_server_switch_while_a_callback_holds_the_former_line(start_feed, quote_server):
    """The former line's receive thread finishes its frame while the new line delivers."""
    with HomeQuoteServer(userid=USERID) as second:
        feed = start_feed(homefeed_server_list={"second": make_server("second", second.port)})
        seen, holding, release = [], threading.Event(), threading.Event()

        def on_trade(record):
            seen.append(record.commodityid)
            if record.commodityid == "OLD1":
                holding.set()
                release.wait(5)

        feed.on_tick_data_trade = on_trade
        quote_server.push(trade("OLD1"), trade("OLD2"), trade("OLD3"))
        wait_until(holding.is_set)
        assert feed.set_sever_by_name("second") == (True, "")
        second.wait_for(lambda: second.logins)
        second.push(trade("NEW1"), trade("NEW2"))
        wait_until(lambda: len(seen) == 3)
        release.set()
        wait_until(lambda: "OLD3" in seen)
        assert seen == ["OLD1", "NEW1", "NEW2", "OLD2", "OLD3"]


def test_reconnect_registers_exactly_what_was_subscribed(feed, quote_server):
    feed.subscribe_trade_bid_offer("MXFG5")
    feed.subscribe_trade_bid_offer("MXFGX5")   # X product: its X codes only
    feed.subscribe_high_low("TXFG5")
    feed.subscribe_open("MXFGX5")              # no X code: plain, as its subscribe sent it
    feed.subscribe_index_data("9", "TXF")      # the kind the user gave
    feed.subscribe_settle("MXFG5")             # settlement too
    feed.i021_subscribes.append(123)           # a bad entry: reported and skipped
    connected = []
    feed.on_connected = lambda: connected.append(True)
    sent = [(r.code, r.kind, r.productid) for r in quote_server.wait_for(
        lambda: len(quote_server.registrations) == 10 and quote_server.registrations)]
    feed._streamlink.reconnect_interval = 0.05
    quote_server.forget()
    quote_server.drop()
    quote_server.wait_for(lambda: len(quote_server.logins) == 2 and len(quote_server.registrations) == 10)
    again = [(r.code, r.kind, r.productid) for r in quote_server.registrations]
    assert again == [("20", "1", "MXFG5"), ("X020", "1", "MXFGX5"), ("21", "1", "TXFG5"), ("22", "1", "MXFG5"),
                     ("23", "1", "MXFGX5"), ("60", "9", "TXF"), ("80", "1", "MXFG5"), ("X080", "1", "MXFGX5"),
                     ("82", "1", "MXFG5"), ("72", "1", "MXFG5")]
    assert sorted(again) == sorted(sent)
    wait_until(lambda: connected)
    assert [e for e in feed.on_error if e.startswith("streamlink_on_connected -Exception ")][-1].endswith("int")
    assert feed.last_disconnect_status is False


def test_outage_notices_are_throttled(monkeypatch):
    feed, disconnects, failure = outage_client(monkeypatch, homefeed, homefeed.HomeFeed, ConnectionError("refused"))
    notice = "streamlink_on_connected -Exception refused"
    failure(1000.0)
    assert feed.on_error == [notice] and feed.last_disconnect_seconds == 1000.0
    for at in (1010.0, 1020.0, 1030.0):
        failure(at)
    assert feed.on_error == [notice]
    failure(1040.0)
    assert feed.on_error == [notice, notice, "disconnected"] and feed.last_disconnect_status is True
    failure(1100.0)
    assert len(feed.on_error) == 3 and len(disconnects) == 6
    feed.last_disconnect_status = False  # what a connect does
    failure(1200.0)
    assert feed.on_error[3:] == [notice, "disconnected"]


def test_close_resets_and_empties_queues(feed, quote_server):
    feed.subscribe_open("MXFG5")
    kept = feed.get_subscribe_open()
    feed.i023_queue.put("stale")
    feed.i023_temp = "pending"
    feed.close()
    assert kept == ["MXFG5"] and feed.i023_subscribes == [] and feed.get_subscribe_open() == []
    assert feed.i023_queue.empty() and feed.i023_temp is None and feed._usersettings is None
    assert feed._enabled is False and feed.timeoutinterval == 30
    assert feed._streamlink is not None and feed.logger is not None
    homefeed.HomeFeed().close()  # a client that never started


def test_a_subscription_after_a_second_start_goes_to_the_new_line(feed, quote_server):
    first = feed._streamlink
    feed.start()
    quote_server.wait_for(lambda: len(quote_server.logins) == 2)
    assert feed._streamlink is not first
    feed.subscribe_high_low("MXFG5")
    quote_server.wait_for(lambda: quote_server.registrations)
    assert quote_server.accepted == 2
    quote_server.frames.wait_connection(1).wait_closed()  # the first start's link is closed




class FakeLink:
    """Records what the client sends; `fail_after` sends succeed, then the line breaks."""

    def __init__(self, fail_after=None):
        self.sent, self.fail_after = [], fail_after

    def send(self, frame):
        if self.fail_after is not None and len(self.sent) >= self.fail_after:
            raise BrokenPipeError("broken pipe")
        self.sent.append(frame)


def connected_client(link):
    feed = homefeed.HomeFeed()
    feed.on_error, feed._streamlink = Errors(), link
    feed._usersettings = type("S", (), {"userid": USERID})()
    return feed


def test_connect_handler_callbacks_and_a_broken_line():
    feed = connected_client(FakeLink())
    feed.on_connected = lambda: 1 / 0
    feed.last_disconnect_status = True
    feed._streamlink_on_connected("recv connected")
    assert feed.on_error == ["division by zero"] and feed.last_disconnect_status is False
    assert [f[:1] for f in feed._streamlink.sent] == [b"\x01"]  # the login frame alone
    feed._callback(lambda *a: feed.on_error.append(a), 1, 2)
    assert feed.on_error[-1] == (1, 2)

    broken = connected_client(FakeLink(fail_after=1))
    broken.i020_subscribes.extend(["MXFG5", "TXFG5"])
    broken.on_connected = lambda: broken.on_error.append("fired")
    broken._streamlink_on_connected("recv connected")
    assert len(broken._streamlink.sent) == 1
    assert broken.on_error == ["streamlink_on_connected -Exception broken pipe"]


def test_a_subscription_during_the_connect_handler_goes_out_once_after_the_login():
    login_sent, release = threading.Event(), threading.Event()

    class SlowLogin(FakeLink):
        def send(self, frame):
            if frame[:1] == b"\x01":
                login_sent.set()
                release.wait(5)
            super().send(frame)

    feed = connected_client(SlowLogin())
    feed._enabled, feed._usersettings.dqoute_max_reg_counts = True, 10
    handler = threading.Thread(target=feed._streamlink_on_connected, args=("recv connected",))
    handler.start()
    login_sent.wait(5)
    results = []
    user = threading.Thread(target=lambda: results.append(feed.subscribe_high_low("MXFG5")))
    user.start()
    user.join(0.2)  # a chance to overtake the connect handler
    release.set()
    handler.join(5)
    user.join(5)
    assert results == [(True, "")]
    assert [f[:1] for f in feed._streamlink.sent] == [b"\x01", b" "]


def test_disabled_connect_writes_nothing(start_feed, in_tmp_cwd):
    feed = start_feed(connected=False, auth_homefeed=False)
    feed._connect()
    feed.logger.close()
    assert log_lines(in_tmp_cwd) == []
