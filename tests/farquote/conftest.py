import threading
from types import SimpleNamespace

import pytest

from sim.farquote import Contract, FarQuoteServer
from support import wait_until
from velmora.quote.farfeed import FarFeed

USERID = "A123456789"
NQ = Contract("CME", "NQ", "202509")
ES = Contract("CME", "ES", "202512")


def make_settings(port, **overrides):
    values = dict(userid=USERID, intervalSeconds=30, technical_analysis_token="T0KEN", auth_farfeed=True,
                  farfeed_default_serverip="127.0.0.1", farfeed_default_serverport=port,
                  technical_analysis_ip="http://127.0.0.1:9", fqoute_max_reg_counts=50, farfeed_server_list={})
    values.update(overrides)
    return SimpleNamespace(**values)


class Errors(list):
    """An on_error that records its texts."""
    def __call__(self, text):
        self.append(text)


@pytest.fixture(autouse=True)
def no_catalogue(monkeypatch):
    """No foreign catalogue loaded (an earlier login may have left one): every product passes check_symbol."""
    import velmora.product.farproduct as farproduct
    monkeypatch.setattr(farproduct.FarProducts, "FarProducts", {})


@pytest.fixture
def quote_server():
    with FarQuoteServer(userid=USERID) as server:
        yield server


@pytest.fixture
def start_feed(in_tmp_cwd, quote_server):
    """Starts FarFeed clients against the quote server; closes them afterwards."""
    feeds = []

    def start(connected=True, **overrides):
        feed = FarFeed()
        feed.on_error = Errors()
        feed._usersettings = make_settings(quote_server.port, **overrides)
        feeds.append(feed)
        logins = len(quote_server.logins)
        handled = threading.Event()
        feed.on_connected = handled.set
        feed.start()
        if connected:
            # The connect handler has sent the login and the registrations.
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


def log_lines(tmp_path):
    """The texts of the client's log lines (without their time stamps)."""
    path = tmp_path / "logs" / "farfeed.txt"
    return [line[24:] for line in path.read_text(encoding="utf-8").splitlines()] if path.exists() else []
