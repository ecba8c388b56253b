import pytest

from sim.farquote import Contract, FarQuoteServer
from support import clients
from support.clients import USERID, ClientProfile, ClientStarter, Errors  # noqa: F401
from velmora.quote.farfeed import FarFeed

FARFEED = ClientProfile("farfeed", FarFeed, {"technical_analysis_token": "T0KEN",
                                             "technical_analysis_ip": clients.unused_address(),
                                             "fqoute_max_reg_counts": 50})
NQ = Contract("CME", "NQ", "202509")
ES = Contract("CME", "ES", "202512")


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
    starter = ClientStarter(FARFEED, quote_server)
    yield starter
    starter.close_all()


@pytest.fixture
def feed(start_feed):
    return start_feed()


def log_lines(tmp_path):
    """The texts of the client's log lines (without their time stamps)."""
    return clients.log_lines(tmp_path, FARFEED)
