"""The shares of a benchmark's time breakdown. Pieces timed apart from the whole they make up may add up to more
than it, and a part timed as a difference of two timings may come out below zero: no share is then above 100 %
or below 0 %, and the shares still add up to 100 %."""
import importlib.util
from pathlib import Path

import pytest

_spec = importlib.util.spec_from_file_location("bench_report", Path(__file__).parents[1] / "bench" / "report.py")
report = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(report)


@pytest.mark.parametrize("whole, parts, expected", [
    (10.0, {"a": 6.0, "b": 3.0}, [("a", 6.0, 60.0), ("b", 3.0, 30.0), ("the rest", 1.0, 10.0)]),
    # what the signing breakdown once showed as 108.7 % for one part and -9.8 % for the rest
    (10.0, {"a": 10.87, "b": 0.11}, [("a", 10.87, 100 * 10.87 / 10.98), ("b", 0.11, 100 * 0.11 / 10.98),
                                     ("the rest", 0.0, 0.0)]),
    (10.0, {"a": 5.0, "b": -1.0}, [("a", 5.0, 50.0), ("b", 0.0, 0.0), ("the rest", 5.0, 50.0)]),
    (0.0, {"a": 0.0}, [("a", 0.0, 0.0), ("the rest", 0.0, 0.0)]),
])
def test_shares_stay_within_the_whole(whole, parts, expected):
    rows = report.breakdown(whole, parts)
    assert [label for label, _, _ in rows] == [label for label, _, _ in expected]
    figures = [figure for _, seconds, share in rows for figure in (seconds, share)]
    assert figures == pytest.approx([figure for _, seconds, share in expected for figure in (seconds, share)])
