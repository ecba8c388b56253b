"""The message handler: pushes, reply items and end marks, malformed input; one table of frame sequences."""
import pytest

import velmora.quote.farfeed as farfeed
import velmora.quote.farrecs as recs
from sim.farquote import (
    HEAD_QUERY,
    HEAD_REAL,
    Contract,
    bid,
    high_low,
    implied,
    offer,
    open_close,
    package,
    settle,
    trade,
)
from sim.homequote import frame
from support.clients import boom, recording_client

from .conftest import ES, NQ, log_lines

CALLBACKS = ["on_tick_data_trade", "on_tick_data_bid", "on_tick_data_offer", "on_tick_data_implied",
             "on_tick_data_high_low", "on_tick_data_open_close", "on_tick_data_settle"]
ITEMS = [trade(33017, 21857.75, 1, "041835084"), bid((21857.5, 3)), offer((21858, 2)), implied(1.5, 1, 2.5, 2),
         high_low(21956.75, 21790), open_close(21956.75, 21842.75), settle(21842.75, 21850)]
CLASSES = [recs.FTickDataTrade, recs.FTickDataBid, recs.FTickDataOffer, recs.FTickDataImplied,
           recs.FTickDataHighLow, recs.FTickDataOpenclose, recs.FTickDataSettle]
ERR = "streamlink_on_message -Exception "


def push(*packages, lead="0", end=True):
    return frame(HEAD_REAL, "|".join([lead, *packages, *(["PT"] if end else [])]).encode())


def reply(*packages, lead="0"):
    return frame(HEAD_QUERY, "|".join([lead, *packages]).encode())


def rec(item, c=NQ):
    contract = recs.FContract(c.exchange, c.symbol, c.ym, c.strike, c.cp, c.denominator, c.multiply)
    return CLASSES[int(item.kind[1]) - 1](contract, item.text().split("\x01"))


def call(item, c=NQ):
    return (CALLBACKS[int(item.kind[1]) - 1], rec(item, c))


@pytest.fixture
def client():
    """An idle client whose callbacks record (callback name, record)."""
    return recording_client(farfeed.FarFeed, CALLBACKS)


SHORT = trade()
SHORT.values = SHORT.values[:3]
OPTION = Contract("CME", "OQ", "202509", "C", "21000", "4", "25")

# (frames, callbacks unset or replaced, expected calls, expected error texts (prefix added))
PUSH_CASES = {
    "every kind in one package": ([push(package(NQ, *ITEMS))], {}, [call(i) for i in ITEMS], []),
    "each package its own contract": ([push(package(NQ, ITEMS[0]), package(OPTION, ITEMS[4]))], {},
                                      [call(ITEMS[0]), call(ITEMS[4], OPTION)], []),
    "no end package": ([push(package(NQ, ITEMS[0]), end=False)], {}, [call(ITEMS[0])], []),
    "two frames": ([push(package(NQ, ITEMS[0])), push(package(ES, ITEMS[1]))], {},
                   [call(ITEMS[0]), call(ITEMS[1], ES)], []),
    "another code and unknown kinds are passed over": (
        [push("PX" + package(NQ, ITEMS[0])[2:], package(NQ, trade(1)) + "@P9\x011@\x01")], {},
        [call(trade(1))], []),
    "a contract of eight values": ([push("PT" + NQ.field() + "\x01extra@" + ITEMS[0].text())], {},
                                   [call(ITEMS[0])], []),
    "a contract of six values, then a good package": (
        [push("PT" + NQ.field().rsplit("\x01", 1)[0] + "@" + ITEMS[0].text(), package(ES, ITEMS[0]))], {},
        [call(ITEMS[0], ES)], ["list index out of range"]),
    "a package that is only its code, mid-frame": ([push("PT", package(NQ, ITEMS[0]))], {}, [call(ITEMS[0])],
                                                   ["list index out of range"]),
    "an end package mid-frame is skipped": ([push(package(NQ, ITEMS[0]), "PT\n", package(ES, ITEMS[1]))], {},
                                            [call(ITEMS[0]), call(ITEMS[1], ES)], []),
    "a short item, then the rest": ([push(package(NQ, SHORT, ITEMS[1]))], {}, [call(ITEMS[1])],
                                    ["list index out of range"]),
    "a short item nobody takes": ([push(package(NQ, SHORT))], {"on_tick_data_trade": None}, [], []),
    "a raising callback, then the rest": ([push(package(NQ, ITEMS[0], ITEMS[1]), package(ES, ITEMS[0]))],
                                          {"on_tick_data_trade": boom}, [call(ITEMS[1])], ["boom", "boom"]),
    "a body without packages": ([frame(HEAD_REAL, b"0" + package(NQ, ITEMS[0]).encode())], {}, [], []),
    "a body that is no UTF-8": ([frame(HEAD_REAL, b"0|PT\xff\xfe"), push(package(NQ, ITEMS[0]))], {},
                                [call(ITEMS[0])], ["'utf-8' codec can't decode byte 0xff in position 4: invalid "
                                                   "start byte"]),
    "another head": ([frame(b"#", ("0|" + package(NQ, ITEMS[0])).encode())], {}, [], []),
}


@pytest.mark.parametrize("frames, callbacks, calls, errors", PUSH_CASES.values(), ids=PUSH_CASES.keys())
def test_pushes(client, frames, callbacks, calls, errors):
    for name, callback in callbacks.items():
        setattr(client, name, callback)
    for f in frames:
        client._streamlink_on_message(f)
    assert client.calls == calls
    assert client.on_error == [ERR + e for e in errors]
    assert all(client.__dict__[q].empty() for q in client.__dict__ if q.endswith("_queue"))


def test_pushed_records_equal_the_python_constructors(client, monkeypatch):
    client._streamlink_on_message(push(package(OPTION, *ITEMS)))
    fast = [r for _, r in client.calls]
    assert fast == [rec(i, OPTION) for i in ITEMS]
    assert (fast[0].display_denominator, fast[0].display_multiply, fast[0].cp, fast[0].strike) == (4.0, 25.0, "C",
                                                                                                   "21000")
    # The end byte is no part of the last value.
    client.calls.clear()
    client._streamlink_on_message(push(package(NQ, ITEMS[0]), end=False))
    assert client.calls[0][1].time == "041835084"

    # Converters replaced after import: the records go through them.
    class Common:
        parse_float = staticmethod(lambda v: -1.0)
        parse_number = staticmethod(lambda v: -2)
    monkeypatch.setattr(recs, "Common", Common)
    client.calls.clear()
    client._streamlink_on_message(push(package(NQ, ITEMS[0])))
    assert (client.calls[0][1].lastprice, client.calls[0][1].total, client.calls[0][1].display_multiply) == (
        -1.0, -2, -1.0)


def test_reply_items_wait_in_their_slots_until_the_end_mark(client):
    client._streamlink_on_message(reply(package(NQ, ITEMS[0], ITEMS[1])))
    assert client.tickdatatrade_temp == rec(ITEMS[0]) and client.tickdatabid_temp == rec(ITEMS[1])
    client._streamlink_on_message(reply(package(NQ, trade(5, 5, 5)), "PT0"))
    assert all(client.__dict__[k] is None for k in client.__dict__ if k.endswith("_temp"))
    assert client.calls == [] and not client.on_error


@pytest.mark.parametrize("body", ["0|PT", "0||PT0", "0|P"])
def test_a_reply_package_without_detail_fails_and_forgets_the_reply(client, body):
    client._streamlink_on_message(reply(package(NQ, ITEMS[0])))
    client._streamlink_on_message(frame(HEAD_QUERY, body.encode()))
    assert client.on_error == [ERR + "string index out of range"]
    assert client.tickdatatrade_temp is None


def test_a_short_frame_is_reported(client):
    client._streamlink_on_message(b"R" + b" " * 20)
    assert len(client.on_error) == 1 and client.on_error[0].startswith(ERR)


def test_with_no_on_error_the_log_alone_reports(feed, in_tmp_cwd):
    feed.on_error = None
    feed.on_tick_data_trade = lambda record: None
    feed._streamlink_on_message(push(package(ES, SHORT)))
    feed.logger.close()
    assert log_lines(in_tmp_cwd)[-1] == ERR + "list index out of range"
