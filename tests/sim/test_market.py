"""The demo market's history: the bars of a range and an interval, cut from its own walk."""
from datetime import datetime, timedelta

import pytest

from sim.market import Prices, Start

OPENED = datetime(2025, 11, 3, 8, 45)  # the market starts; it then moves once a minute, in the middle of it


@pytest.fixture
def walk():
    """A market that moved once a minute from 08:45 to 08:56, and (minute, last price) after each move."""
    now = [OPENED.timestamp()]
    prices = Prices({"P": Start(100, 1)}, seed=3, clock=lambda: now[0])
    lasts = []
    for minute in range(12):
        now[0] = (OPENED + timedelta(minutes=minute, seconds=30)).timestamp()
        prices.move()
        lasts.append(prices.quote("P").last)
    return prices, lasts


def cut(prices, start, end, minutes):
    return [[f"{opened:%H%M}", *values] for opened, values in
            prices.bars("P", (OPENED + start).timestamp(), (OPENED + end).timestamp(), minutes)]


def test_bars_of_each_interval_summarise_the_trades_in_them(walk):
    prices, lasts = walk
    everything = (timedelta(0), timedelta(hours=1))
    for minutes, starts in ((1, list(range(12))), (5, [0, 5, 10]), (60, [0]), (None, [0])):
        expected = []
        for start, end in zip(starts, [*starts[1:], 12], strict=True):
            traded = [100] * (start == 0) + lasts[start:end]  # the start price is the first trade
            expected.append([traded[0], max(traded), min(traded), traded[-1], end - start])
        assert [bar[1:] for bar in cut(prices, *everything, minutes)] == expected
    assert [bar[0] for bar in cut(prices, *everything, 5)] == ["0845", "0850", "0855"]
    assert [bar[0] for bar in cut(prices, *everything, None)] == ["0000"]  # a day bar opens at midnight


@pytest.mark.parametrize("start, end, minutes", [
    (timedelta(minutes=5), timedelta(minutes=8, seconds=59), ["0850", "0851", "0852", "0853"]),
    (timedelta(hours=-2), timedelta(minutes=-1), []),                   # before the market opened
    (timedelta(minutes=20), timedelta(hours=2), []),                    # after its last move
], ids=["inside", "before", "after"])
def test_bars_cover_only_the_range_asked(walk, start, end, minutes):
    prices, lasts = walk
    assert [bar[0] for bar in cut(prices, start, end, 1)] == minutes
