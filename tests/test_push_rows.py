"""Pushed rows are read in one pass, each field converted where it is found, the shared fields of a foreign
package and the last record's texts recognised in place. Whatever the row, the pushed record is the one the
record's constructor builds from the same texts, and a row the constructor refuses is reported with its text."""
import pytest

import velmora.quote.farfeed as farfeed
import velmora.quote.farrecs as farrecs
import velmora.quote.homefeed as homefeed
import velmora.quote.homerecs as homerecs
import velmora.quote.stockfeed as stockfeed
import velmora.quote.stockrecs as stockrecs
from sim import farquote, homequote, stockquote
from support.clients import recording_client

ERR = "streamlink_on_message -Exception "

TRADE = ["TXFG5", "132333276000", "21857.5", "2", "1000", "10", "11", "132333178000"]
# Each row follows the one before it, so a text is read against the last record's.
HOME_ROWS = [
    TRADE,
    TRADE,
    ["TXFG", *TRADE[1:]],  # a prefix of the last text
    ["TXFG55", *TRADE[1:]],  # the last text is a prefix of it
    ["TX", "1", "2", "3", "4", "5", "6", "7"],
    ["TX1", "2", "3", "4", "5", "6", "7", "8"],  # the last text, then more
    ["TX1", "2", "3", "4", "5", "6x7", "8", "9"],  # a number, then more
    ["台指期", "132333277000", *TRADE[2:]],  # not ASCII
    ["台指期", "132333277000", *TRADE[2:]],
    ["TXFG5", "", "-0", "+7", "00", "0", "0", ""],  # empty texts, signs, zeros
    ["TXFG5", "t", " 7 ", "1_0", "", "0", "0", "m"],  # numbers only the converters read
    ["TXFG5", "t", "1e3", "2", "9" * 16, "0", "0", "m"],
    ["TXFG5", "t", "1.5", "2.5", "1", "0", "0", "m"],  # an integer with a point
    ["TXFG5", "t", "1.5", "x", "1", "0", "0", "m"],
    TRADE[:7],  # a field short
    TRADE[:3],
    [*TRADE, "x"],  # longer than the record
    [*TRADE, "x", "2", "1.5", "3", "2.5", "4"],  # detail pairs
    [*TRADE, "x", "3", "1.5", "3", "2.5", "4"],  # more pairs than the row holds
    [*TRADE, "x", "1", " 1.5 ", "3"],
    TRADE,
]
# The book's columns read the row out of its order.
HOME_BOOK = ["TXFG5", *[str(100 + i) for i in range(20)]]
HOME_BOOK_ROWS = [HOME_BOOK, HOME_BOOK, ["TXFG5", "1.5", *HOME_BOOK[2:]], HOME_BOOK[:15], [*HOME_BOOK, "x"]]

CONTRACT = ["CME", "NQ", "202509", "", "F", "1", "1"]
ITEM = ["P1", "33017", "21857.75", "1", "141835084"]
# (contract values, item values); the contract's fields are shared by the rows of its package.
FAR_ROWS = [
    (CONTRACT, ITEM),
    (CONTRACT, ITEM),
    (CONTRACT, ["P1", "33018", "21858", "2", "141835085"]),
    (["CME", "ES", *CONTRACT[2:]], ITEM),  # another contract
    ([*CONTRACT[:5], "0.25", "-2"], ITEM),
    ([*CONTRACT[:5], " 1 ", "1e0"], ITEM),  # display values only the converters read
    ([*CONTRACT, "extra"], ITEM),  # values past the seventh are no part of it
    (["台", *CONTRACT[1:]], ITEM),
    (CONTRACT[:6], ITEM),  # a contract a value short: the package cannot be read
    (CONTRACT, ITEM[:4]),  # an item a value short
    (CONTRACT, [*ITEM, "x"]),
    (CONTRACT, ["P1", "1.5", "x", "1", "t"]),
    (CONTRACT, ITEM),
]

TICK = list(stockquote.TICK)
STOCK_ROWS = [
    TICK,
    TICK,
    ["2330", "133000001000", "0", "0", "2335", "1035.5", "1", *TICK[7:]],
    ["四四", *TICK[1:]],
    [*TICK[:7], "", "", *TICK[9:]],
    [*TICK[:7], "1e2", "1.5", *TICK[9:]],
    TICK[:20],
    [*TICK, "x"],
    TICK,
]


def home_push(code):
    return lambda rows: homequote.frame(homequote.HEAD_REAL,
                                        "|".join(["0", *(code + "@".join(row) for row in rows)]).encode())


def far_push(rows):
    packages = ["PT" + "\x01".join(contract) + "@" + "\x01".join(item) for contract, item in rows]
    return homequote.frame(farquote.HEAD_REAL, "|".join(["0", *packages, "PT"]).encode())


def far_trade(row):
    contract, item = row
    if len(contract) < 7:
        raise IndexError("list index out of range")
    return farrecs.FTickDataTrade(farrecs.FContract(*contract[:7]), item)


def stock_push(rows):
    return stockquote.frame(stockquote.HEAD_REAL, stockquote.body(*(stockquote.package("6", row) for row in rows)))


FEEDS = {
    "domestic trade": (homefeed.HomeFeed, "on_tick_data_trade", home_push("21"), homerecs.DTickDataTrade,
                       HOME_ROWS),
    "domestic book": (homefeed.HomeFeed, "on_tick_data_bid_offer", home_push("22"), homerecs.DTickDataBidOffer,
                      HOME_BOOK_ROWS),
    "foreign trade": (farfeed.FarFeed, "on_tick_data_trade", far_push, far_trade, FAR_ROWS),
    "stock tick": (stockfeed.StockFeed, "on_tick_data", stock_push, stockrecs.TickData, STOCK_ROWS),
}


def constructed(build, row):
    try:
        return build(row), None
    except (IndexError, ValueError) as error:
        return None, str(error)


@pytest.mark.parametrize("cls, callback, push, build, rows", FEEDS.values(), ids=FEEDS.keys())
@pytest.mark.parametrize("per_frame", [1, 3])
def test_pushed_rows_are_the_records_the_constructor_builds(cls, callback, push, build, rows, per_frame):
    client = recording_client(cls, [callback])
    for first in range(0, len(rows), per_frame):
        batch = rows[first:first + per_frame]
        client.calls.clear()
        client.on_error.clear()
        client._streamlink_on_message(push(batch))
        expected = [constructed(build, row) for row in batch]
        records = [record for record, _ in expected if record is not None]
        assert [record for _, record in client.calls] == records, batch
        for pushed, record in zip((record for _, record in client.calls), records, strict=True):
            assert list(vars(pushed).items()) == list(vars(record).items())
            assert repr(pushed) == repr(record)
        assert client.on_error == [ERR + error for _, error in expected if error is not None], batch


@pytest.mark.parametrize("cls, callback, push, build, rows", FEEDS.values(), ids=FEEDS.keys())
def test_rows_of_a_frame_that_share_a_text_share_one_text_object(cls, callback, push, build, rows):
    # The time and the code of a lively stream's frame are made once, not once a row.
    client = recording_client(cls, [callback])
    client._streamlink_on_message(push([rows[0]] * 3))
    records = [record for _, record in client.calls]
    assert len(records) == 3
    texts = [name for name, value in vars(records[0]).items() if isinstance(value, str) and len(value) > 1]
    assert texts and all(getattr(record, name) is getattr(records[0], name) for record in records for name in texts)


def test_a_store_that_pushes_again_leaves_the_record_being_filled_as_it_was(monkeypatch):
    """A property on the record's class runs Python in the middle of a record; a push made there is a record of
    its own, and neither takes the other's fields."""
    client = recording_client(farfeed.FarFeed, ["on_tick_data_trade"])
    other = (["CME", "ES", "202512", "", "F", "0.25", "4"], ["P1", "7", "6000.25", "3", "090000000"])

    def store(record, value):
        record.__dict__["symbol"] = value
        if value == "NQ":
            client._streamlink_on_message(far_push([other]))

    monkeypatch.setattr(farrecs.FTickDataTrade, "symbol", property(lambda record: record.__dict__["symbol"], store),
                        raising=False)
    for _ in range(2):
        client.calls.clear()
        client._streamlink_on_message(far_push([(CONTRACT, ITEM)]))
        assert [record for _, record in client.calls] == [far_trade(other), far_trade((CONTRACT, ITEM))]
    assert client.on_error == []
