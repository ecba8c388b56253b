from sim.homequote import HomeQuoteServer
from support import clients
from support.clients import USERID, ClientProfile, Errors, client_fixtures  # noqa: F401
from velmora.core.framespec import Server
from velmora.quote.homefeed import HomeFeed

HOMEFEED = ClientProfile("homefeed", HomeFeed, {"technical_analysis_token": "T0KEN",
                                                "technical_analysis_ip": clients.unused_address(),
                                                "dqoute_max_reg_counts": 50},
                         link_error_prefix="streamlink_on_connected -Exception ")

quote_server, start_feed, feed = client_fixtures(HOMEFEED, HomeQuoteServer, "quote_server")
log_lines = HOMEFEED.log_lines


def make_server(name, port):
    return Server({"name": name, "ip": "127.0.0.1", "port": port})
