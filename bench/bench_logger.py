"""What a log line costs its caller, in one run: `BackgroundLogger.log`, a
plain-Python background logger (a queue and a writer thread that stamps,
escapes and writes), and the floor (a ready string appended to a list, the
interpreter's lock guarding it).

Three ways of calling: paced (two lines, then a pause, as an order logs its
begin and frame lines: the writer has drained its queue before each pair),
a burst from one thread, and bursts from four threads at once. Then how long
`close` takes to put every line on disk once the calls are done.
"""
import datetime
import os
import queue
import statistics
import tempfile
import threading
import time

from report import closing, note, opening

from velmora.core.logger import BackgroundLogger

ROUNDS = 5
PACED_PAIRS = 1000
GAP_NS = 300_000  # between pairs: the writer goes back to waiting
BURST = 100_000
ESCAPES = {c: f"\\x{c:02x}" for c in [*range(0x20), 0x7f]} | {0x0a: "\\n", 0x0d: "\\r", 0x09: "\\t"}
TEXT = "order DOrderObject(actno='1234567', productid='TXFL5', bs='B', price='17250') begin"


class PlainLogger:
    """The usual Python background log: the caller stamps and queues, a thread
    formats and writes."""

    _STOP = object()

    def __init__(self, folder, log_file_name):
        os.makedirs(folder, exist_ok=True)
        self._file = open(os.path.join(folder, log_file_name), "a", encoding="utf-8")
        self._lines = queue.SimpleQueue()
        self._writer = threading.Thread(target=self._write)
        self._writer.start()

    def log(self, message):
        self._lines.put((time.time(), str(message)))

    def _write(self):
        while (item := self._lines.get()) is not self._STOP:
            when, text = item
            stamp = datetime.datetime.fromtimestamp(when).strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
            self._file.write(f"{stamp} {text.translate(ESCAPES)}\n")
            if self._lines.empty():
                self._file.flush()

    def caught_up(self):
        return self._lines.empty()

    def close(self):
        self._lines.put(self._STOP)
        self._writer.join()
        self._file.close()


class Floor:
    """A ready string appended to a list, the interpreter's lock guarding it:
    no stamp, no text form, no file."""

    def __init__(self, folder, log_file_name):
        self._lines = []
        self.log = self._lines.append

    def close(self):
        pass


def paced(log):
    """µs a line, median and p99, of pairs of lines with a pause between pairs."""
    clock = time.perf_counter_ns
    empty = []
    for _ in range(1000):
        t0 = clock()
        empty.append(clock() - t0)
    overhead = statistics.median(empty)
    costs = []
    for _ in range(PACED_PAIRS):
        resume = clock() + GAP_NS
        while clock() < resume:  # busy: the caller's core stays awake, as a trading loop's does
            pass
        t0 = clock()
        log.log(TEXT)
        log.log(TEXT)
        costs.append((clock() - t0 - overhead) / 2 / 1000)
    costs.sort()
    return costs[len(costs) // 2], costs[len(costs) * 99 // 100]


def burst(log, threads):
    """µs a line as each calling thread sees it, all threads logging at once."""
    per_thread = BURST // threads
    start = threading.Barrier(threads + 1)

    def work():
        start.wait()
        for _ in range(per_thread):
            log.log(TEXT)

    workers = [threading.Thread(target=work) for _ in range(threads)]
    for w in workers:
        w.start()
    start.wait()
    t0 = time.perf_counter()
    for w in workers:
        w.join()
    return (time.perf_counter() - t0) / per_thread * 1e6


def settle(log):
    """Lets the writer catch up, so that one logger's backlog does not slow the next."""
    while not getattr(log, "caught_up", lambda: True)():
        time.sleep(0.001)
    time.sleep(0.01)


def main():
    opening("what one log line costs its caller: BackgroundLogger.log beside a plain-Python background logger, "
            "paced and in bursts", floor="a ready string appended to a list, the interpreter's lock guarding it")
    makers = {"BackgroundLogger": BackgroundLogger, "plain Python": PlainLogger, "floor": Floor}
    with tempfile.TemporaryDirectory() as root:
        logs = {name: make(os.path.join(root, name), log_file_name="bench.txt") for name, make in makers.items()}
        rows = {name: [] for name in makers}
        # Rounds taken in turn, each figure the best round's: a shared machine's load comes and goes.
        for _ in range(ROUNDS):
            for name, log in logs.items():
                settle(log)
                p50, p99 = paced(log)
                settle(log)
                one = burst(log, 1)
                settle(log)
                four = burst(log, 4)
                rows[name].append((p50, p99, one, four))
        best = {name: [min(r[i] for r in runs) for i in range(4)] for name, runs in rows.items()}
        for name, log in logs.items():
            t0 = time.perf_counter()
            log.close()
            best[name].append((time.perf_counter() - t0) * 1000)
            if log is not logs["floor"]:
                with open(os.path.join(root, name, "bench.txt"), encoding="utf-8") as f:
                    assert sum(1 for _ in f) == ROUNDS * (PACED_PAIRS * 2 + BURST + BURST // 4 * 4)

    print(f"caller's cost of one log line (µs, best of {ROUNDS} rounds), a line of {len(TEXT)} characters")
    print(f"{'':>18} {'paced p50':>10} {'paced p99':>10} {'burst x1':>9} {'burst x4':>9} {'close (ms)':>11}")
    for name, (p50, p99, one, four, drained) in best.items():
        print(f"{name:>18} {p50:10.3f} {p99:10.3f} {one:9.3f} {four:9.3f} {drained:11.1f}")
    ours, plain, floor = best["BackgroundLogger"], best["plain Python"], best["floor"]
    for label, i in (("paced p50", 0), ("burst x1", 2), ("burst x4", 3)):
        print(f"  {label}: {plain[i] / ours[i]:5.1f}x faster than plain Python, {ours[i] / floor[i]:5.2f}x the floor")
        note(label, f"{ours[i]:.3f} µs", plain[i] / ours[i], ours[i] / floor[i])
    closing()


if __name__ == "__main__":
    main()
