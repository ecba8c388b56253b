"""What the three quote feeds' links share: a push callback may close its client, a second start replaces the
link and the log, and an on_error that raises leaves the line up. One test each over the client profiles."""
import sys
from dataclasses import dataclass
from typing import Callable

from farquote.conftest import ES, FARFEED, NQ
from quote.conftest import HOMEFEED
from sim import farquote, homequote, stockquote
from sim.stockquote import HEAD_REAL, INDEX, TICK, body, frame, package, with_code
from stockquote.conftest import STOCKFEED
from support import wait_until
from support.clients import started_per_feed


@dataclass(frozen=True)
class Feed:
    profile: object
    server: type
    first: tuple          # (callback, key of its record, the key pushed first)
    other: tuple          # (callback, key of its record): the other kind pushed with it, if any
    push: Callable        # (server): the first record, then the other in the same frame
    push_late: Callable   # (server) -> the key of a record pushed later
    push_bad: Callable    # (server): a package the client cannot read, then the first record
    bad_text: str         # what the client reports of that package


FEEDS = {
    "home": Feed(HOMEFEED, homequote.HomeQuoteServer,
                 ("on_tick_data_trade", lambda r: r.commodityid, "MXFG5"),
                 ("on_index_data", lambda r: r.index_kind),
                 lambda s: s.push(homequote.trade("MXFG5"), homequote.index("TXF")),
                 lambda s: s.push(homequote.trade("TXFG5")) or "TXFG5",
                 lambda s: s.push(homequote.Row("15", ["TXF", "t", "abc"])) or s.push(homequote.trade("MXFG5")),
                 "could not convert string to float: 'abc'"),
    "far": Feed(FARFEED, farquote.FarQuoteServer,
                ("on_tick_data_trade", lambda r: r.symbol, "NQ"),
                ("on_tick_data_bid", lambda r: "bid"),
                lambda s: s.push(NQ, farquote.trade(1, 1, 1)),
                lambda s: s.push(ES, farquote.trade(1, 1, 1)) or "ES",
                lambda s: (s.push_packages("PT" + NQ.field().rsplit("\x01", 1)[0])  # a contract of six values
                           or s.push(NQ, farquote.trade(7, 1, 1))),
                "list index out of range"),
    "stock": Feed(STOCKFEED, stockquote.StockQuoteServer,
                  ("on_tick_data", lambda r: r.stock_code, "2330"),
                  ("on_index_data", lambda r: r.index_code),
                  lambda s: s.push(package("6", TICK), package("10", INDEX)),
                  lambda s: s.send(frame(HEAD_REAL, body(package("6", with_code(TICK, "2317"))))) or "2317",
                  lambda s: s.push("10\x01IX0001\x01t\x01abc") or s.push(package("6", TICK)),
                  "could not convert string to float: 'abc'"),
}


shared = started_per_feed(FEEDS)


def test_logout_from_inside_a_push_callback(shared):
    feed, server, client = shared.feed, shared.server, shared.client
    (first_callback, first_key, first), (other_callback, other_key) = feed.first, feed.other
    seen = []

    def on_first(record):
        seen.append(first_key(record))
        client.close()

    setattr(client, first_callback, on_first)
    setattr(client, other_callback, lambda record: seen.append(other_key(record)))
    feed.push(server)
    wait_until(lambda: client._enabled is False and seen)
    late = feed.push_late(server)
    assert seen[0] == first and late not in seen and first not in seen[1:]
    assert client.on_error == []


def test_second_start_replaces_link_and_log(shared):
    server, client = shared.server, shared.client
    first_link, first_log = client._streamlink, client.logger
    client.start()
    server.wait_for(lambda: len(server.logins) == 2)
    assert client._streamlink is not first_link and client.logger is not first_log
    server.frames.wait_connection(1).wait_closed()  # the first start's link is closed



def test_a_raising_on_error_does_not_stop_the_line(shared, monkeypatch):
    feed, server, client = shared.feed, shared.server, shared.client
    (first_callback, first_key, first), (other_callback, other_key) = feed.first, feed.other
    texts, seen, unraisable = [], [], []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: unraisable.append(str(report.exc_value)))

    def on_error(text):
        texts.append(text)
        raise RuntimeError("user bug")

    client.on_error = on_error
    setattr(client, first_callback, lambda record: seen.append(first_key(record)))
    setattr(client, other_callback, lambda record: seen.append(other_key(record)))
    feed.push_bad(server)
    wait_until(lambda: seen)
    assert seen == [first] and client._streamlink.connected and unraisable == ["user bug"]
    # The failed report goes on as an error of the link, whose own report fails the same way.
    assert texts == ["streamlink_on_message -Exception " + feed.bad_text,
                     feed.profile.link_error_prefix + "user bug"]
