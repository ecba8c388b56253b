import pytest

from sim.homequote import HomeQuoteServer
from support import clients
from support.clients import USERID, ClientProfile, ClientStarter, Errors  # noqa: F401
from velmora.core.framespec import Server
from velmora.quote.homefeed import HomeFeed

HOMEFEED = ClientProfile("homefeed", HomeFeed, {"technical_analysis_token": "T0KEN",
                                                "technical_analysis_ip": clients.unused_address(),
                                                "dqoute_max_reg_counts": 50})


@pytest.fixture
def quote_server():
    with HomeQuoteServer(userid=USERID) as server:
        yield server


@pytest.fixture
def start_feed(in_tmp_cwd, quote_server):
    """Starts HomeFeed clients against the quote server; closes them afterwards."""
    starter = ClientStarter(HOMEFEED, quote_server)
    yield starter
    starter.close_all()


@pytest.fixture
def feed(start_feed):
    return start_feed()


def log_lines(tmp_path):
    """The texts of the client's log lines (without their time stamps)."""
    return clients.log_lines(tmp_path, HOMEFEED)


def make_server(name, port):
    return Server({"name": name, "ip": "127.0.0.1", "port": port})
