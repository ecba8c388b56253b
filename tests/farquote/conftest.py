import threading

import pytest

from sim.farquote import Contract, FarQuoteServer
from support import clients
from support.clients import USERID, ClientProfile, Errors, client_fixtures  # noqa: F401
from velmora.quote.farfeed import FarFeed

FARFEED = ClientProfile("farfeed", FarFeed, {"technical_analysis_token": "T0KEN",
                                             "technical_analysis_ip": clients.unused_address(),
                                             "fqoute_max_reg_counts": 50},
                        link_error_prefix="streamlink_on_message -Exception ")
NQ = Contract("CME", "NQ", "202509")
ES = Contract("CME", "ES", "202512")

quote_server, start_feed, feed = client_fixtures(FARFEED, FarQuoteServer, "quote_server")
log_lines = FARFEED.log_lines


@pytest.fixture(autouse=True)
def no_catalogue(monkeypatch):
    """No foreign catalogue loaded (an earlier login may have left one): every product passes check_symbol."""
    import velmora.product.farproduct as farproduct
    monkeypatch.setattr(farproduct.FarProducts, "FarProducts", {})


def ends_at_once(feed, ask):
    """`ask()`'s response, which must come long before the feed's time-out, set far away for it, ends the wait."""
    before, feed.timeoutinterval = feed.timeoutinterval, 600
    response = []
    asking = threading.Thread(target=lambda: response.append(ask()), daemon=True)
    asking.start()
    asking.join(20)
    feed.timeoutinterval = before
    assert response, "the query still waits"
    return response[0]
