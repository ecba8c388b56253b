"""Log lines per second: BackgroundLogger against a plain-Python locked file log
doing the same work (time stamp, control characters escaped, one line per call)."""
import datetime
import os
import tempfile
import threading
import time

from velmora.core.logger import BackgroundLogger

LINES = 200_000
ESCAPES = {c: f"\\x{c:02x}" for c in [*range(0x20), 0x7f]} | {0x0a: "\\n", 0x0d: "\\r", 0x09: "\\t"}


class PlainLogger:
    def __init__(self, folder, log_file_name):
        os.makedirs(folder, exist_ok=True)
        self._file = open(os.path.join(folder, log_file_name), "a", encoding="utf-8")
        self._lock = threading.Lock()

    def log(self, message):
        stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
        line = f"{stamp} {str(message).translate(ESCAPES)}\n"
        with self._lock:
            self._file.write(line)

    def close(self):
        self._file.close()


def run(make, threads):
    with tempfile.TemporaryDirectory() as folder:
        log = make(folder, log_file_name="bench.txt")
        per_thread = LINES // threads

        def work(n):
            for i in range(per_thread):
                log.log(f"thread {n} frame {i} recv alive")

        workers = [threading.Thread(target=work, args=(n,)) for n in range(threads)]
        start = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        calls = time.perf_counter() - start
        log.close()  # everything on disk
        total = time.perf_counter() - start
        with open(os.path.join(folder, "bench.txt"), encoding="utf-8") as f:
            assert sum(1 for _ in f) == per_thread * threads
        return per_thread * threads / calls, per_thread * threads / total


for threads in (1, 4):
    for name, make in (("BackgroundLogger", BackgroundLogger), ("plain Python", PlainLogger)):
        calls, written = run(make, threads)
        print(f"{name:>16}, {threads} thread(s): {calls:>12,.0f} log calls/s, {written:>12,.0f} lines/s on disk")
