import threading
import time
from types import SimpleNamespace

import pytest

from sim.homequote import HomeQuoteServer
from velmora.core.framespec import Server
from velmora.quote.homefeed import HomeFeed

USERID = "A123456789"


def wait_until(predicate, timeout=5.0):
    """Polls `predicate` until it holds; fails the test after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not (result := predicate()):
        if time.monotonic() > deadline:
            raise AssertionError("condition not reached in time")
        time.sleep(0.005)
    return result


def make_settings(port, **overrides):
    values = dict(userid=USERID, intervalSeconds=30, technical_analysis_token="T0KEN", auth_homefeed=True,
                  homefeed_default_serverip="127.0.0.1", homefeed_default_serverport=port,
                  technical_analysis_ip="http://127.0.0.1:9", dqoute_max_reg_counts=50,
                  homefeed_server_list={})
    values.update(overrides)
    return SimpleNamespace(**values)


class Errors(list):
    """An on_error that records its texts."""
    def __call__(self, text):
        self.append(text)


@pytest.fixture
def quote_server():
    with HomeQuoteServer(userid=USERID) as server:
        yield server


@pytest.fixture
def start_feed(in_tmp_cwd, quote_server):
    """Starts HomeFeed clients against the quote server; closes them afterwards."""
    feeds = []

    def start(connected=True, **overrides):
        feed = HomeFeed()
        feed.on_error = Errors()
        feed._usersettings = make_settings(quote_server.port, **overrides)
        feeds.append(feed)
        logins = len(quote_server.logins)
        handled = threading.Event()
        feed.on_connected = handled.set
        feed.start()
        if connected:
            # The connect handler has sent the login and the registrations: a
            # subscription made after this is not registered a second time.
            wait_until(handled.is_set)
            quote_server.wait_for(lambda: len(quote_server.logins) > logins)
        feed.on_connected = None
        return feed

    yield start
    for feed in feeds:
        feed.close()


@pytest.fixture
def feed(start_feed):
    return start_feed()


def log_lines(tmp_path, name="homefeed.txt"):
    """The texts of the client's log lines (without their time stamps)."""
    path = tmp_path / "logs" / name
    return [line[24:] for line in path.read_text(encoding="utf-8").splitlines()] if path.exists() else []


def make_server(name, port):
    return Server({"name": name, "ip": "127.0.0.1", "port": port})
