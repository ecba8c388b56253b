"""Records built on the push fast path stay what the record constructor builds,
whatever the user changes between two pushes."""
import pytest

import velmora.quote.homefeed as homefeed
import velmora.quote.homerecs as recs
from sim.homequote import HEAD_REAL, frame

TRADE = "TXFG5@132333276000@21857.5@2@1000@10@11@132333178000"


def push(package):
    return frame(HEAD_REAL, ("0|" + package).encode())


@pytest.fixture
def trades():
    """Pushes one trade row through the dispatch; returns the record the callback got."""
    feed = homefeed.HomeFeed()
    got = []
    feed.on_tick_data_trade = got.append

    def send(row=TRADE):
        got.clear()
        feed._streamlink_on_message(push("21" + row))
        assert len(got) == 1
        return got[0]

    return send


def tripled(text):
    return 3 * float(text)


@pytest.mark.parametrize("replace", [
    lambda mp: mp.setattr(recs.Common, "parse_float", staticmethod(tripled)),
    lambda mp: mp.setattr(recs, "Common", type("Tripling", (recs.Common,), {"parse_float": staticmethod(tripled)})),
])
def test_a_replaced_common_takes_effect_on_the_next_record_and_its_restoration_too(trades, monkeypatch, replace):
    assert trades().matchprice == 21857.5
    # Stores elsewhere in the module or the class change nothing.
    monkeypatch.setattr(recs, "unrelated_global", 1, raising=False)
    monkeypatch.setattr(recs.Common, "unrelated_attribute", 1, raising=False)
    assert trades().matchprice == 21857.5
    replace(monkeypatch)
    assert trades().matchprice == 3 * 21857.5
    assert trades().matchprice == 3 * 21857.5
    monkeypatch.undo()
    assert trades().matchprice == 21857.5
    assert trades() == recs.DTickDataTrade(TRADE.split("@"))

