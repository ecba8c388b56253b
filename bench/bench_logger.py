"""What a log line costs its caller, in one run: `BackgroundLogger.log`, a
plain-Python background logger (a queue and a writer thread that stamps,
escapes and writes), and the floor (a ready string appended to a list, the
interpreter's lock guarding it).

Three ways of calling: paced (two lines, then a pause, as an order logs its
begin and frame lines: the writer has drained its queue before each pair),
a burst from one thread, and bursts from four threads at once. Then how long
`close` takes to put every line on disk once the calls are done.

Then the writer's side: how often its thread wakes for one isolated line and
what an isolated line costs its caller; the writer thread's instructions for an
order's two lines, domestic and foreign (callgrind, when valgrind is there);
and the peak memory of a flood from four threads into 2 MB files.

Last, how soon a line is in the file (what a killed process can lose), with
lines 1 ms to 2 s apart: from the call to the file grown by the line (p50,
p99), the caller's cost of that line and the writer thread's wake-ups a second;
then its wake-ups a second once the process has stopped logging. Beside it the
interpreter's own `logging.FileHandler`, which writes and flushes each line in
the caller's call.
"""
import datetime
import logging
import os
import queue
import random
import re
import resource
import shutil
import statistics
import subprocess
import sys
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
# An order's two lines as the desks log them: the request, then the frame sent.
ORDER_LINES = {
    "domestic": (
        "order DOrderObject(actno='1234567', subactno='', productid='TXFK5', bs='B', ordertype='L', "
        "price=21000.0, orderqty=2, ordercondition='R', opencloseflag='0', homedesk='N', note='n1') begin",
        r"order -seq P00010004 data b'0135534160P00010004 200API00000001              \x00O0\x01\x011"
        r"\x01F001000\x011234567\x01\x01TXFK5\x01B\x01L\x0121000.0\x012\x01R\x010\x01\x01s\x01\x01A"
        r"\x01999\x01\x01\x01\x01\x01N\x01\x01\x01\x01\x010\x01A123456789\x01\n'",
    ),
    "foreign": (
        "order FOrderObject(actno='1234567', subactno='', exchange='CME', symbol='NQ', maturitymonthyear='202512', "
        "putorcall='F', strikeprice='', symbol2='', maturitymonthyear2='', putorcall2='', strikeprice2='', "
        "side1='', side2='', bs='B', ordertype='L', price=21000.5, stopprice=0, orderqty=2, ordercondition='R', "
        "opencloseflag='0', homedesk='N', note='n1') begin",
        r"order -seq P00010004 data b'0135534170P00010004 210API00000001              \x00c0\x01\x011"
        r"\x01F001000\x011234567\x01\x01CME\x01NQ\x01202512\x01F\x01\x01\x01\x01\x01\x01\x01\x01B"
        r"\x01L\x0121000.5\x010\x012\x01R\x010\x01\x01s\x01\x01A\x01999\x01\x010\x01\x01\x01N\x01"
        r"\x01\x01\x01\x010\x01A123456789\x01\n'",
    ),
}
ORDERS = 200  # under callgrind
ORDER_GAP = 0.005  # seconds between orders: each order's lines reach the writer alone
ISOLATED_GAP_NS = 50_000_000  # between isolated lines: long past the writer's polling
ISOLATED_LINES = 60
WAKE_WINDOW = 1.5  # seconds watched after an isolated line
FLOOD = 1_000_000  # lines per thread
FLOOD_FILE = 2 << 20
PACINGS = ((0.001, 400), (0.05, 100), (0.3, 40), (0.5, 40), (2.0, 8))  # (seconds between lines, lines)
# Each pause drawn between half and one and a half times its pacing, from the same seed every run: at an exact
# pacing the line would meet the writer at the same moment of its cycle every time.
PAUSE_SPREAD, PAUSE_SEED = 0.5, 38
IDLE_AFTER, IDLE_WINDOW = 2.0, 5.0  # seconds: once the last line is this old, wake-ups are counted this long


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


def file_handler(path):
    """The interpreter's own file logger as a script sets it up, lines laid out as ours: its `log` and `close`."""
    handler = logging.FileHandler(path, encoding="utf-8")
    handler.setFormatter(logging.Formatter("%(asctime)s.%(msecs)03d %(message)s", "%Y-%m-%d %H:%M:%S"))
    logger = logging.getLogger("bench")
    logger.propagate = False
    logger.setLevel(logging.INFO)
    logger.addHandler(handler)
    return logger.info, handler.close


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


def writer_thread(make, folder):
    """A logger made in `folder`, and the native id of the thread it started."""
    before = set(os.listdir("/proc/self/task"))
    log = make(folder, log_file_name="bench.txt")
    started = set(os.listdir("/proc/self/task")) - before
    return log, (int(started.pop()) if len(started) == 1 else None)


def context_switches(tid):
    """How often the thread has gone to sleep: each is one wake-up later."""
    with open(f"/proc/self/task/{tid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches:"))


def isolated(log, tid):
    """Wake-ups of the writer thread per isolated line (median; None without a
    writer thread) and the caller's µs for such a line (median)."""
    clock = time.perf_counter_ns
    wakes, costs = [], []
    time.sleep(WAKE_WINDOW)  # the writer has gone quiet
    for _ in range(3 if tid else 0):
        before = context_switches(tid)
        log.log(TEXT)
        time.sleep(WAKE_WINDOW)
        wakes.append(context_switches(tid) - before)
    for _ in range(ISOLATED_LINES):
        resume = clock() + ISOLATED_GAP_NS
        while clock() < resume:  # busy, as in `paced`
            pass
        t0 = clock()
        log.log(TEXT)
        costs.append((clock() - t0) / 1000)
    return statistics.median(wakes) if wakes else None, statistics.median(costs)


def order_lines_child(maker, desk):
    """Run under callgrind: ORDERS orders' two lines, each order alone."""
    begin, frame = ORDER_LINES[desk]
    with tempfile.TemporaryDirectory() as root:
        log = {"BackgroundLogger": BackgroundLogger, "plain Python": PlainLogger}[maker](root, "bench.txt")
        time.sleep(0.1)
        for _ in range(ORDERS):
            log.log(begin)
            log.log(frame)
            time.sleep(ORDER_GAP)
        log.close()


def writer_instructions(maker, desk):
    """Instructions the writer thread executes per order, or None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["valgrind", "--tool=callgrind", "--separate-threads=yes",
                        f"--callgrind-out-file={out}/cg", sys.executable, __file__, "order-lines", maker, desk],
                       check=True, capture_output=True)
        with open(f"{out}/cg-02") as f:  # the thread started second: the writer
            total = next(int(line.split()[1]) for line in f if line.startswith("summary:"))
    return total / ORDERS


def flood_child(maker):
    """Four threads log as fast as they can into 2 MB files; prints the peak
    resident size in MB and the lines the two files kept say were left out."""
    with tempfile.TemporaryDirectory() as root:
        if maker == "BackgroundLogger":
            BackgroundLogger.max_bytes = FLOOD_FILE
        log = {"BackgroundLogger": BackgroundLogger, "plain Python": PlainLogger}[maker](root, "flood.txt")
        start = threading.Barrier(4)

        def work():
            start.wait()
            for _ in range(FLOOD):
                log.log(TEXT)

        workers = [threading.Thread(target=work) for _ in range(4)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        log.close()
        left_out = 0
        for name in os.listdir(root):
            with open(os.path.join(root, name), encoding="utf-8") as f:
                left_out += sum(int(m.group(1)) for m in re.finditer(r"\[(\d+) lines? left out\]", f.read()))
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, left_out)


def flood(maker):
    result = subprocess.run([sys.executable, __file__, "flood", maker], check=True, capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    peak, left_out = result.stdout.split()
    return float(peak), int(left_out)


def writer_side():
    print()
    print(f"one isolated line: wake-ups of the writer thread in the {WAKE_WINDOW} s after it, and the caller's µs "
          f"for a line {ISOLATED_GAP_NS // 1_000_000} ms after the one before (median)")
    with tempfile.TemporaryDirectory() as root:
        makers = {"BackgroundLogger": BackgroundLogger, "plain Python": PlainLogger, "floor": Floor}
        figures = {}
        for name, make in makers.items():
            log, tid = writer_thread(make, os.path.join(root, name))
            figures[name] = wakes, cost = isolated(log, tid)
            log.close()
            woken = "" if wakes is None else f"{wakes:6.0f}"
            print(f"{name:>18} {woken:>6} wake-ups {cost:8.3f} µs")
    (wakes, ours), (_, plain), (_, floor) = figures.values()
    note("wake-ups per isolated line", f"{wakes:.0f}")
    note("isolated line", f"{ours:.3f} µs", plain / ours, ours / floor)

    print()
    print(f"writer thread's instructions per order (two lines, orders {ORDER_GAP * 1000:.0f} ms apart, callgrind)")
    for desk in ORDER_LINES:
        ours, plain = writer_instructions("BackgroundLogger", desk), writer_instructions("plain Python", desk)
        if ours is None:
            print("  valgrind not found: not measured")
            break
        print(f"  {desk:>8}: BackgroundLogger {ours:9,.0f}   plain Python {plain:9,.0f}   {plain / ours:5.1f}x fewer")
        note(f"writer's instructions per {desk} order", f"{ours:,.0f}", plain / ours)

    print()
    print(f"a flood from 4 threads of {FLOOD:,} lines each into {FLOOD_FILE >> 20} MB files")
    peaks = {}
    for name in ("BackgroundLogger", "plain Python"):
        peaks[name], left_out = flood(name)
        print(f"{name:>18}  peak memory {peaks[name]:7.1f} MB   lines left out (as the last two files say) "
              f"{left_out:9,}")
    ours, plain = peaks["BackgroundLogger"], peaks["plain Python"]
    print(f"  {plain / ours:5.1f}x less memory than plain Python")
    note("flood's peak memory", f"{ours:.1f} MB", plain / ours)


def until_in_file(log, path):
    """The caller's µs for one line, and the µs from the call until the file has grown by it."""
    clock = time.perf_counter_ns
    size = os.path.getsize(path)
    t0 = clock()
    log(TEXT)
    t1 = clock()
    while os.path.getsize(path) == size:
        pass
    return (t1 - t0) / 1000, (clock() - t0) / 1000


def p50_p99(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2], ordered[min(len(ordered) - 1, len(ordered) * 99 // 100)]


def latency_side():
    print()
    print("how soon a line is in the file: the call to the file grown by it (ms, p50 / p99), the caller's µs for "
          "the line (p50 / p99) and the writer thread's wake-ups a second, lines a pause apart (the pause counted "
          f"from the line before in the file, ±{PAUSE_SPREAD:.0%})")
    print(f"{'':>15} {'BackgroundLogger':^47} {'logging.FileHandler':^35}")
    print(f"{'pause':>9} {'lines':>5} {'in file (ms)':>17} {'caller (µs)':>17} {'wake-ups/s':>11} "
          f"{'in file (ms)':>17} {'caller (µs)':>17}")
    with tempfile.TemporaryDirectory() as root:
        ours, tid = writer_thread(BackgroundLogger, os.path.join(root, "ours"))
        paths = {"ours": os.path.join(root, "ours", "bench.txt"), "plain": os.path.join(root, "plain.txt")}
        plain_log, plain_close = file_handler(paths["plain"])
        logs = {"ours": ours.log, "plain": plain_log}
        pauses = random.Random(PAUSE_SEED)
        for pause, lines in PACINGS:
            rows = {name: [] for name in logs}
            switches, started = context_switches(tid), time.monotonic()
            for _ in range(lines):
                time.sleep(pause * pauses.uniform(1 - PAUSE_SPREAD, 1 + PAUSE_SPREAD))
                for name, log in logs.items():
                    rows[name].append(until_in_file(log, paths[name]))
            wakes = (context_switches(tid) - switches) / (time.monotonic() - started)
            # {name: ((caller's p50, p99) in µs, (in the file p50, p99) in ms)}
            figures = {name: (p50_p99([cost for cost, _ in row]), [t / 1000 for t in p50_p99([t for _, t in row])])
                       for name, row in rows.items()}
            cells = {name: f"{late[0]:8.2f} /{late[1]:7.2f} {cost[0]:8.1f} /{cost[1]:7.1f}"
                     for name, (cost, late) in figures.items()}
            print(f"{pause * 1000:7.0f}ms {lines:5} {cells['ours']} {wakes:11.1f} {cells['plain']}")
            (cost, late), (plain_cost, _) = figures["ours"], figures["plain"]
            note(f"line in the file, lines {pause * 1000:.0f} ms apart, p99", f"{late[1]:.2f} ms")
            note(f"caller's cost, lines {pause * 1000:.0f} ms apart, p50", f"{cost[0]:.1f} µs", plain_cost[0] / cost[0])
        time.sleep(IDLE_AFTER)
        switches = context_switches(tid)
        time.sleep(IDLE_WINDOW)
        idle = (context_switches(tid) - switches) / IDLE_WINDOW
        print(f"writer thread's wake-ups a second once no line has come for {IDLE_AFTER:.0f} s: {idle:.1f}")
        note("writer's wake-ups a second, idle", f"{idle:.1f}")
        ours.close()
        plain_close()


def main():
    opening("what one log line costs its caller: BackgroundLogger.log beside a plain-Python background logger, "
            "paced, in bursts and isolated; then the writer thread's wake-ups per isolated line, its instructions "
            "per order and a flood's peak memory; last how soon a line is in the file, lines 1 ms to 2 s apart, "
            "beside logging.FileHandler",
            floor="a ready string appended to a list, the interpreter's lock guarding it")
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


if __name__ == "__main__":
    if sys.argv[1:2] == ["order-lines"]:
        order_lines_child(*sys.argv[2:])
    elif sys.argv[1:2] == ["flood"]:
        flood_child(sys.argv[2])
    elif sys.argv[1:2] == ["latency"]:  # this part alone
        latency_side()
        closing()
    else:
        main()
        writer_side()
        latency_side()
        closing()
