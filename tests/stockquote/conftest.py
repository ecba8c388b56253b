from sim.stockquote import StockQuoteServer
from support import wait_until  # noqa: F401
from support.clients import USERID, ClientProfile, Errors, client_fixtures  # noqa: F401
from velmora.quote.stockfeed import StockFeed

STOCKFEED = ClientProfile("stockfeed", StockFeed, link_error_prefix="streamlink_on_message -Exception ")

stock_server, start_feed, feed = client_fixtures(STOCKFEED, StockQuoteServer, "stock_server")
log_lines = STOCKFEED.log_lines
