import pytest

from sim.stockquote import StockQuoteServer
from support import clients, wait_until  # noqa: F401
from support.clients import USERID, ClientProfile, ClientStarter, Errors  # noqa: F401
from velmora.quote.stockfeed import StockFeed

STOCKFEED = ClientProfile("stockfeed", StockFeed)


@pytest.fixture
def stock_server():
    with StockQuoteServer(userid=USERID) as server:
        yield server


@pytest.fixture
def start_feed(in_tmp_cwd, stock_server):
    """Starts StockFeed clients against the stock quote server; closes them afterwards."""
    starter = ClientStarter(STOCKFEED, stock_server)
    yield starter
    starter.close_all()


@pytest.fixture
def feed(start_feed):
    return start_feed()


def log_lines(tmp_path):
    """The texts of the client's log lines (without their time stamps)."""
    return clients.log_lines(tmp_path, STOCKFEED)
