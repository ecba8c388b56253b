"""What every benchmark prints around its own tables: one opening line (what it measures, what its floor and a
lively stream are, how its ratio reads), a closing summary table of its headline figures, and the shares of a
time breakdown. A benchmark calls `opening` first, `note` for each headline figure, and `closing` last; this
module is not one.
"""

import statistics
import time
from dataclasses import dataclass

FASTER = "ratio = plain Python's cost / velmora's (bigger = velmora faster)"
LIVELY = "lively = a stream whose times, prices and totals change every push"


def opening(measures: str, floor: str | None = None, lively: bool = False, ratio: str = FASTER) -> None:
    """The first line of the output: what is measured, what `floor` means here, what `lively` means (when the
    benchmark has a lively stream) and how the ratio reads."""
    parts = [f"Measures: {measures}", *([f"floor = {floor}"] if floor else []), *([LIVELY] if lively else []),
             ratio]
    print("; ".join(parts) + ".", flush=True)


@dataclass(frozen=True)
class _Note:
    what: str
    ours: str
    ratio: float | None
    over_floor: float | None


_notes: list[_Note] = []


def note(what: str, ours: str, ratio: float | None = None, over_floor: float | None = None) -> None:
    """A headline figure for the summary: velmora's figure as printed (with its unit), the ratio as the opening
    line reads it, and velmora's cost as a multiple of the floor's."""
    _notes.append(_Note(what, ours, ratio, over_floor))


def closing() -> None:
    """The summary table of the figures noted, in the order noted."""
    width = max([len(n.what) for n in _notes] + [len("summary")])
    print(f"\n{'summary':<{width}}  {'velmora':>18}  {'ratio':>7}  {'cost/floor':>10}")
    for n in _notes:
        ratio = f"{n.ratio:6.2f}x" if n.ratio is not None else "-"
        over_floor = f"{n.over_floor:9.2f}x" if n.over_floor is not None else "-"
        print(f"{n.what:<{width}}  {n.ours:>18}  {ratio:>7}  {over_floor:>10}")
    _notes.clear()


def breakdown(whole: float, parts: dict[str, float], rest: str = "the rest") -> list[tuple[str, float, float]]:
    """(label, seconds, percent of the whole) for each part of `whole`, then for the rest of it (labelled `rest`).

    Pieces are timed apart from the whole they make up, so their noise does not cancel out: they may add up to
    a little more than the whole. The whole is then their sum and the rest nothing; a part timed as a difference
    may come out below zero and counts as nothing. So the shares add up to 100 %, none above it or below 0 %.
    """
    seconds = {label: max(0.0, value) for label, value in parts.items()}
    measured = sum(seconds.values())
    whole = max(whole, measured)
    seconds[rest] = whole - measured
    return [(label, value, 100 * value / whole if whole else 0.0) for label, value in seconds.items()]


def median_times(calls: dict[str, object], rounds: int) -> dict[str, float]:
    """Seconds per call of each of `calls` (label -> function of no argument): the median over `rounds` rounds,
    each round calling every function once, one after another. A whole and its parts timed in the same rounds
    meet the same load on a shared machine, so their figures can be set against each other."""
    for call in calls.values():
        call()  # warm up
    times: dict[str, list[float]] = {label: [] for label in calls}
    for _ in range(rounds):
        for label, call in calls.items():
            start = time.perf_counter()
            call()
            times[label].append(time.perf_counter() - start)
    return {label: statistics.median(values) for label, values in times.items()}
