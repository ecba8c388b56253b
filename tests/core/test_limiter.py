"""`Limiter`: fixed-window request budget with a trace line per decision."""
import contextlib
import io
import re
import threading
import time

import pytest

from velmora.core.limiter import Limiter

TRACE = re.compile(r"ms : (0|\d+\.\d+) count = (\d+)")


def traces(text):
    lines = text.splitlines()
    assert all(TRACE.fullmatch(line) for line in lines), lines
    return lines


def test_construction_sets_state_only(capsys):
    limiter = Limiter(countm_max=3, minute_MAX=1000)
    assert (limiter._Countm_MAX, limiter._minute_MAX, limiter._Countm, limiter._start_time) == (3, 1000, 0, None)
    assert capsys.readouterr().out == ""
    with pytest.raises(TypeError):
        Limiter(3)


@pytest.mark.parametrize("given, limit", [("5", 5), (5.9, 5), (True, 1), (7, 7)])
def test_limit_as_the_login_reply_gives_it(given, limit):
    assert Limiter(given, "1000")._Countm_MAX == limit


@pytest.mark.parametrize("bad, error", [
    (None, TypeError), ("2.5", ValueError), ("many", ValueError), (10**30, OverflowError)])
def test_limit_that_is_no_number_is_refused(bad, error):
    with pytest.raises(error):
        Limiter(bad, 1000)


def test_no_limit_allows_everything_silently(capsys):
    limiter = Limiter(0, 1000)
    assert all(limiter.check_count_by_minute() for _ in range(1000))
    assert capsys.readouterr().out == ""
    assert (limiter._Countm, limiter._start_time) == (0, None)


def test_full_window_refuses_and_traces_each_decision(capsys):
    limiter = Limiter(3, 60000)
    assert [limiter.check_count_by_minute() for _ in range(4)] == [True, True, True, False]
    lines = traces(capsys.readouterr().out)
    assert lines[0] == "ms : 0 count = 1"
    assert [TRACE.fullmatch(line).group(2) for line in lines] == ["1", "2", "3", "3"]
    assert all(TRACE.fullmatch(line).group(1) != "0" for line in lines[1:])  # floats once open
    assert limiter._Countm == 3 and isinstance(limiter._start_time, float)


def test_refusals_keep_the_window_and_the_next_window_starts_fresh(capsys):
    limiter = Limiter(1, 1000)
    assert limiter.check_count_by_minute()
    opened = limiter._start_time
    assert not limiter.check_count_by_minute() and not limiter.check_count_by_minute()
    assert limiter._start_time == opened and limiter._Countm == 1
    limiter._start_time = opened - 1000  # the window has run out
    capsys.readouterr()
    assert limiter.check_count_by_minute()
    assert capsys.readouterr().out == "ms : 0 count = 1\n"
    assert limiter._start_time >= opened


def test_window_runs_out_on_the_clock():
    limiter = Limiter(1, 2)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        assert limiter.check_count_by_minute()
        deadline = time.monotonic() + 10
        while not limiter.check_count_by_minute():
            assert time.monotonic() < deadline
            time.sleep(0.001)
    assert traces(out.getvalue())[-1] == "ms : 0 count = 1"


def test_windows_are_timed_below_the_millisecond():
    # Whole milliseconds would let a 999.5 ms gap read as 999 (still inside a
    # 1000 ms window) or as 1000, depending on where the ticks fall.
    starts = []
    with contextlib.redirect_stdout(io.StringIO()):
        for _ in range(3):
            limiter = Limiter(1, 1000)
            limiter.check_count_by_minute()
            starts.append(limiter._start_time)
    assert any(start != int(start) for start in starts)


def test_state_attributes_can_be_replaced():
    limiter = Limiter(1, 60000)
    with contextlib.redirect_stdout(io.StringIO()):
        limiter.check_count_by_minute()
        limiter._Countm = 0  # reopens at the next request
        assert limiter.check_count_by_minute()
        limiter._Countm_MAX = 0
        assert limiter.check_count_by_minute()
    limiter._start_time = None
    assert limiter._start_time is None
    limiter._start_time = 5
    assert limiter._start_time == 5.0
    with pytest.raises(TypeError):
        limiter._start_time = "soon"


def test_trace_goes_through_ontracem_to_the_current_stdout():
    limiter = Limiter(2, 60000)
    seen = []
    limiter.onTracem = seen.append  # looked up on the instance at each call
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        limiter.check_count_by_minute()
        del limiter.onTracem
        limiter.check_count_by_minute()
        assert Limiter.onTracem(limiter, "plain message") is None
    assert seen == ["ms : 0 count = 1"]
    second, plain = out.getvalue().splitlines()
    assert TRACE.fullmatch(second).group(2) == "2" and plain == "plain message"


def test_missing_stdout_is_no_failure(monkeypatch):
    monkeypatch.setattr("sys.stdout", None)
    assert Limiter(1, 1000).check_count_by_minute()


def test_two_threads_never_both_take_the_last_slot():
    limit, threads, calls = 500, 8, 200
    limiter = Limiter(limit, 3_600_000)
    allowed = []
    start = threading.Barrier(threads)

    def work():
        start.wait()
        allowed.append(sum(limiter.check_count_by_minute() for _ in range(calls)))

    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        workers = [threading.Thread(target=work) for _ in range(threads)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    assert sum(allowed) == limit and limiter._Countm == limit
    lines = traces(out.getvalue())
    assert len(lines) == threads * calls
    assert sorted(int(TRACE.fullmatch(line).group(2)) for line in lines)[:limit] == list(range(1, limit + 1))
