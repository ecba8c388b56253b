"""The message handler: reply rows, end markers and pushes, one table of frame sequences."""
import time

import pytest

import velmora.quote.homefeed as homefeed
import velmora.quote.homerecs as recs
from sim.homequote import HEAD_QUERY, HEAD_REAL, Row, frame
from support import wait_until
from support.clients import boom, recording_client

from .conftest import log_lines

CALLBACKS = ["on_tick_data_trade", "on_tick_data_high_low", "on_index_data", "on_tick_data_bid_offer",
             "on_tick_data_before_trade", "on_tick_data_before_bid_offer", "on_tick_data_open",
             "on_tick_data_settle"]
TRADE = "TXFG5@132333276000@21857@2@1000@10@11@132333178000"
INDEX = "TXF@133325000000@22003.5"
BOOK = "TXFG5@" + "@".join(str(i) for i in range(1, 21))


def push(*packages, lead="0"):
    return frame(HEAD_REAL, "|".join((lead,) + packages).encode())


def reply(body):
    return frame(HEAD_QUERY, body.encode())


@pytest.fixture
def client():
    """An idle client whose callbacks record (callback name, record)."""
    return recording_client(homefeed.HomeFeed, CALLBACKS)


def drain(queue):
    items = []
    while not queue.empty():
        items.append(queue.get_nowait())
    return items


TRADE_REC = recs.DTickDataTrade(TRADE.split("@"))
INDEX_REC = recs.DIndexData(INDEX.split("@"))
ERR = "streamlink_on_message -Exception "

# (frames, callbacks unset or replaced, expected calls, expected error texts)
PUSH_CASES = {
    "trade then index": ([push("21" + TRADE, "15" + INDEX)], {},
                         [("on_tick_data_trade", TRADE_REC), ("on_index_data", INDEX_REC)], []),
    "every push code": ([push("51" + TRADE, "X020" + TRADE, "25A@t@1@2", "27" + TRADE, "26A@t@1@2", "52" + BOOK,
                              "X080" + BOOK, "28" + BOOK, "58" + BOOK, "X060" + INDEX, "33A" + "@1" * 22,
                              "63A" + "@1" * 22)], {},
                        ["on_tick_data_trade", "on_tick_data_trade", "on_tick_data_high_low",
                         "on_tick_data_before_trade", "on_tick_data_open", "on_tick_data_bid_offer",
                         "on_tick_data_bid_offer", "on_tick_data_before_bid_offer", "on_tick_data_before_bid_offer",
                         "on_index_data", "on_tick_data_settle", "on_tick_data_settle"], []),
    "no bar carries nothing": ([push(lead="21" + TRADE)], {}, [], []),
    "the lead piece is never a package": ([push("15" + INDEX, lead="21" + TRADE)], {},
                                          [("on_index_data", INDEX_REC)], []),
    "unknown codes are passed over": ([push("X010" + TRADE, "x020" + TRADE, "99" + TRADE, "15" + INDEX)], {},
                                      [("on_index_data", INDEX_REC)], []),
    "an end marker inside a push is skipped": ([push("21\n", "15" + INDEX)], {}, [("on_index_data", INDEX_REC)], []),
    "unset callback builds nothing": ([push("21bad", "15" + INDEX)], {"on_tick_data_trade": None},
                                      [("on_index_data", INDEX_REC)], []),
    # One bad package or raising callback is reported; the rest of the frame still arrives.
    "raising callback": ([push("21" + TRADE, "15" + INDEX)], {"on_tick_data_trade": boom},
                         [("on_index_data", INDEX_REC)], [ERR + "boom"]),
    "short row": ([push("21TXFG5@1", "15" + INDEX)], {}, [("on_index_data", INDEX_REC)],
                  [ERR + "list index out of range"]),
    "unconvertible field": ([push("15TXF@t@abc", "15" + INDEX)], {}, [("on_index_data", INDEX_REC)],
                            [ERR + "could not convert string to float: 'abc'"]),
    "empty package": ([push("", "15" + INDEX)], {}, [("on_index_data", INDEX_REC)],
                      [ERR + "string index out of range"]),
    "frames after a bad frame": ([b"#short", b"$" + b" " * 49 + b"\xff\n", push("15" + INDEX)], {},
                                 [("on_index_data", INDEX_REC)],
                                 [ERR + "unpack requires a buffer of 50 bytes",
                                  ERR + "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte"]),
    "other heads are ignored": ([b"\x13" + push("15" + INDEX)[1:], b"%" + push("15" + INDEX)[1:]], {}, [], []),
}


@pytest.mark.parametrize("frames, replaced, calls, errors", PUSH_CASES.values(), ids=PUSH_CASES.keys())
def test_pushes(client, frames, replaced, calls, errors):
    for name, callback in replaced.items():
        setattr(client, name, callback)
    for f in frames:
        client._streamlink_on_message(f)
    assert len(client.calls) == len(calls)
    pairs = zip(client.calls, calls, strict=True)
    assert [name if isinstance(c, str) else (name, record) for (name, record), c in pairs] == calls
    assert client.on_error == errors
    assert all(q.empty() for q in (getattr(client, f"i0{k}_queue") for k in (20, 21, 22, 23, 60, 72, 80, 82)))


NO_DATA, TIMEOUT = "查無資料", "timeout"
X_TRADE = TRADE.replace("TXFG5", "TXFGX5")

# (query, request code, product, its replies (each a list of reply bodies), what each query of it answers)
REPLY_CASES = {
    "last row wins": ("query_tick_data_trade", "20", "TXFG5",
                      [["21" + TRADE.replace("21857", "1"), "21" + TRADE, "21"]], [TRADE_REC]),
    "X code reply": ("query_tick_data_trade", "X020", "TXFGX5", [["X020" + X_TRADE, "X020"]],
                     [recs.DTickDataTrade(X_TRADE.split("@"))]),
    "end marker alone": ("query_tick_data_trade", "20", "TXFG5", [["51"]], [NO_DATA]),
    "bar is no separator in a reply": ("query_index_data", "60", "A|B", [["15A|B@t@1", "15"]],
                                       [recs.DIndexData(["A|B", "t", "1"])]),
    "row without its end marker waits": ("query_tick_data_trade", "20", "TXFG5", [["21" + TRADE, "25"]], [TIMEOUT]),
    "line feed alone": ("query_tick_data_trade", "20", "TXFG5", [["\n"]], [TIMEOUT]),
    "two replies": ("query_index_data", "60", "TXF", [["15" + INDEX, "15"], ["15"]], [INDEX_REC, NO_DATA]),
}


@pytest.mark.parametrize("query, code, product, replies, answers", REPLY_CASES.values(), ids=REPLY_CASES.keys())
def test_replies_fill_pending_then_answer(feed, quote_server, query, code, product, replies, answers):
    # Replies are kept only while a query awaits them: each reply here answers a query of its own.
    for bodies, expected in zip(replies, answers, strict=True):
        *rows, end = bodies
        quote_server.answer(code, product, *(Row(body, []) for body in rows), end_code=end)
        feed.timeoutinterval = 0.3 if expected == TIMEOUT else 5
        result = getattr(feed, query)(product)
        assert (result.data if result.ok else result.error) == expected
    assert not [text for text in feed.on_error if text.startswith(ERR)]


def test_replies_no_query_awaits_are_dropped(client):
    for body in ["21" + TRADE, "21", "X020" + TRADE, "51", "15" + INDEX, "15", "15", "33"]:
        client._streamlink_on_message(reply(body))
    assert all(q.empty() for q in (getattr(client, f"i0{k}_queue") for k in (20, 21, 22, 23, 60, 72, 80, 82)))
    assert client.i020_temp is None and client.i060_temp is None
    assert client.calls == [] and client.on_error == []


CAP = 10_000  # the most replies a reply queue holds


def a_query_timed_out(timeout, then=0.0):
    def before(feed, server):
        server.answer("20", "TXFG5", delay=30)  # it never comes while the test runs
        feed.timeoutinterval = timeout
        assert feed.query_tick_data_trade("TXFG5").error == TIMEOUT
        time.sleep(then)
    return before


# (what comes before the flood, how many replies are kept)
FLOODS = {
    "no query waits, none is owed": (lambda feed, server: None, 0),
    # A reply owed to a query that timed out is kept for the next query to pass over, and so is every reply of its
    # kind until the owed one is forgotten a further time-out later: the cap holds.
    "a reply is owed": (a_query_timed_out(2), CAP),
    "the owed reply is forgotten": (a_query_timed_out(0.2, then=0.3), 0),
}


@pytest.mark.parametrize("before, kept", FLOODS.values(), ids=FLOODS.keys())
def test_a_flood_of_reply_ends_nobody_asked_for_does_not_grow_the_queue(feed, quote_server, in_tmp_cwd, before,
                                                                         kept):
    before(feed, quote_server)
    pushed = []
    feed.on_index_data = pushed.append
    quote_server.send(reply("21") * (2 * CAP) + push("15" + INDEX))  # the push comes after the flood
    wait_until(lambda: pushed, timeout=30)
    assert feed.i020_queue.qsize() == kept
    feed.logger.close()
    assert log_lines(in_tmp_cwd).count("i020_queue full: replies dropped") == (1 if kept else 0)


def test_pending_reply_survives_a_bad_row_and_end_byte_stays_out_of_fields(client):
    client._streamlink_on_message(reply("15" + INDEX))
    client._streamlink_on_message(reply("15TXF@t"))  # too short: reported, pending kept
    assert client.i060_temp == INDEX_REC
    client._streamlink_on_message(reply("25TXFG5@105141451000@21857@21675"))
    assert client.i021_temp.daylowprice == 21675.0 and client.i021_temp.showtime == "105141451000"
    client._streamlink_on_message(reply("25\n"))  # a line feed before the end byte is a field, not an end
    assert client.i021_temp.daylowprice == 21675.0 and client.i021_queue.empty()
    client._streamlink_on_message(push("21" + TRADE))
    assert client.calls[0][1].matchtime == "132333178000"  # no line feed in the last field
    assert client.on_error == [ERR + "list index out of range"] * 2


ODD_ROWS = [
    TRADE + "@x@2@1.5@3@ 2.5 @4",       # detail pairs, padded number
    "TXFG5@t@1_000@ 7 @-3@+4@0@m",      # underscores, blanks, signs
    "TXFG5@t@@@@@@m",                   # empty numbers
    "TXFG5@t@１２@３@7@0@0@m",           # non-ASCII digits
    "TXFG5@t@-1.5e3@99999999999999999999@0@0@0@m",  # exponent, big integer
    "TXFG5@t@inf@1@0@0@0@m",
]


@pytest.mark.parametrize("row", ODD_ROWS)
def test_fast_path_builds_what_the_constructor_builds(client, row):
    client._streamlink_on_message(push("21" + row))
    assert client.calls == [("on_tick_data_trade", recs.DTickDataTrade(row.split("@")))]


def test_replaced_common_is_used_by_the_dispatch(client, monkeypatch):
    class Doubling(recs.Common):
        @staticmethod
        def parse_float(text):
            return 2 * float(text)

    monkeypatch.setattr(recs, "Common", Doubling)
    client._streamlink_on_message(push("15" + INDEX))
    assert client.calls[0][1].index_value == 44007.0


def test_errors_go_to_the_log_without_on_error(start_feed, tmp_path):
    feed = start_feed(connected=False, homefeed_default_serverip=None)
    feed.on_error = None
    feed._streamlink_on_message(reply("15TXF"))
    feed.logger.close()
    assert (ERR + "list index out of range") in (tmp_path / "logs" / "homefeed.txt").read_text(encoding="utf-8")
