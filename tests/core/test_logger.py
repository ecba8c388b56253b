"""`BackgroundLogger`: one whole line per call, from any thread, never raising."""
import datetime
import os
import queue
import re
import threading
import time

import pytest

from support import wait_until
from velmora.core.logger import BackgroundLogger
from velmora.quote.homefeed import HomeFeed

STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (.*)$")


def read_lines(path):
    """The texts of the log's lines, each checked for its time stamp."""
    texts = []
    with open(path, encoding="utf-8", newline="") as f:
        content = f.read()
    assert content == "" or content.endswith("\n")
    for line in content.split("\n")[:-1]:
        match = STAMP.match(line)
        assert match, line
        texts.append(match.group(2))
    return texts


@pytest.fixture
def folder(tmp_path):
    return str(tmp_path) + "/logs"


@pytest.fixture
def logger(folder):
    log = BackgroundLogger(folder, log_file_name="client.txt")
    yield log
    log.close()


def test_line_is_local_time_and_text_in_utf8(folder, logger):
    before = datetime.datetime.now()
    logger.log("連線成功 recv connected")
    logger.close()
    with open(folder + "/client.txt", encoding="utf-8") as f:
        line = f.read()
    stamp, text = STAMP.match(line.rstrip("\n")).groups()
    assert text == "連線成功 recv connected"
    written = datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f")
    assert abs(written - before) < datetime.timedelta(minutes=5)  # local time, not UTC


def test_creates_missing_folders_and_appends(tmp_path):
    folder = tmp_path / "a" / "b"
    for text in ("first", "second"):
        log = BackgroundLogger(str(folder), log_file_name="x.txt")
        log.log(text)
        log.close()
    assert read_lines(folder / "x.txt") == ["first", "second"]


@pytest.mark.parametrize("taken, blocked", [
    ("logs", "logs"),              # a file where the folder should be
    ("logs/x.txt/", "logs/x.txt"),  # a folder where the file should be
])
def test_unusable_path_raises_oserror_naming_it(tmp_path, taken, blocked):
    if taken.endswith("/"):
        (tmp_path / taken).mkdir(parents=True)
    else:
        (tmp_path / taken).write_text("in the way")
    with pytest.raises(OSError) as e:
        BackgroundLogger(str(tmp_path / "logs"), log_file_name="x.txt")
    assert e.value.filename == str(tmp_path / blocked)


@pytest.mark.parametrize("text, written", [
    ("a\nb", r"a\nb"),
    ("a\r\nb", r"a\r\nb"),
    ("tab\there", r"tab\there"),
    ("nul\x00esc\x1bdel\x7f", r"nul\x00esc\x1bdel\x7f"),
    ("nel\x85ls\u2028ps\u2029", r"nel\x85ls\u2028ps\u2029"),
    ("vt\x0bff\x0cfs\x1c", r"vt\x0bff\x0cfs\x1c"),
    (r"C:\path\n stays", r"C:\path\n stays"),
])
def test_control_characters_are_escaped(folder, logger, text, written):
    logger.log(text)
    logger.close()
    path = folder + "/client.txt"
    assert read_lines(path) == [written]
    with open(path, encoding="utf-8") as f:
        assert len(f.read().splitlines()) == 1  # every line breaker of str.splitlines


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text form")


@pytest.mark.parametrize("value, written", [
    (ValueError("bad value"), "bad value"),
    (42, "42"),
    (None, "None"),
    (b"raw", "b'raw'"),
    (Unprintable(), "<unprintable Unprintable object>"),
    ("lone \ud800 surrogate", r"lone \ud800 surrogate"),
])
def test_any_object_is_logged_by_its_text(folder, logger, value, written):
    assert logger.log(value) is None
    logger.close()
    assert read_lines(folder + "/client.txt") == [written]


def test_threads_writing_at_once_keep_lines_whole(folder, logger):
    threads, per_thread = 8, 300
    start = threading.Barrier(threads)

    def work(n):
        start.wait()
        for i in range(per_thread):
            logger.log(f"thread {n} line {i}\nsecond half {n}-{i}")

    workers = [threading.Thread(target=work, args=(n,)) for n in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    logger.close()

    texts = read_lines(folder + "/client.txt")
    assert len(texts) == threads * per_thread
    seen = {n: [] for n in range(threads)}
    for text in texts:
        n, i, n2, i2 = map(int, re.fullmatch(r"thread (\d+) line (\d+)\\nsecond half (\d+)-(\d+)", text).groups())
        assert (n, i) == (n2, i2)
        seen[n].append(i)
    assert all(lines == list(range(per_thread)) for lines in seen.values())  # each thread in order


def test_lines_reach_the_file_without_close(folder, logger):
    path = folder + "/client.txt"
    for i in range(3):  # the first line, and lines after the writer has had nothing to do
        logger.log(f"line {i}")
        expected = [f"line {k}" for k in range(i + 1)]
        wait_until(lambda: os.path.exists(path) and read_lines(path) == expected,  # noqa: B023
                   timeout=10, what=f"line {i} on disk")
        if i == 1:
            time.sleep(0.2)  # long enough for the writer to look only at its slowest pace


def test_close_flushes_is_idempotent_and_silences_log(folder, logger):
    assert logger  # callers test the logger attribute for truth
    for i in range(1000):
        logger.log(i)
    logger.close()
    path = folder + "/client.txt"
    assert read_lines(path) == [str(i) for i in range(1000)]
    size = os.path.getsize(path)
    assert logger.close() is None
    logger.log("after close")
    logger.log(Unprintable())
    logger.close()
    assert os.path.getsize(path) == size
    assert logger


def test_file_rolls_over_to_one_previous_past_max_bytes(folder, monkeypatch):
    line = len("2025-01-01 00:00:00.000 line 00\n")
    monkeypatch.setattr(BackgroundLogger, "max_bytes", 10 * line)  # for every log opened from now on
    log = BackgroundLogger(folder, log_file_name="client.txt")
    for i in range(25):
        log.log(f"line {i:02}")
    log.close()
    # 0..9 | 10..19 | 20..24: the file before the last is replaced
    assert read_lines(folder + "/client.txt.1") == [f"line {i:02}" for i in range(10, 20)]
    assert read_lines(folder + "/client.txt") == [f"line {i:02}" for i in range(20, 25)]
    assert sorted(os.listdir(folder)) == ["client.txt", "client.txt.1"]


def test_long_line_is_cut_with_a_marker(folder, monkeypatch):
    class Narrow(BackgroundLogger):
        max_line_bytes = 10

    log = Narrow(folder, log_file_name="client.txt")
    for text in ("0123456789", "連線成功 recv connected", "a\nb\nc\nd\ne\nf"):
        log.log(text)
    log.close()
    assert read_lines(folder + "/client.txt") == [
        "0123456789",
        "連線成… [18 bytes left out]",  # whole characters only
        r"a\nb\nc\nd" + "… [4 bytes left out]",  # whole escapes only
    ]
    assert BackgroundLogger.max_line_bytes == 64 * 1024 and BackgroundLogger.max_bytes == 256 * 1024 * 1024


@pytest.mark.parametrize("setting, value, error", [
    ("max_bytes", 0, ValueError),
    ("max_line_bytes", -1, ValueError),
    ("max_bytes", "big", TypeError),
    ("max_line_bytes", 1.5, TypeError),
    ("max_bytes", None, TypeError),
])
def test_unusable_bound_fails_the_constructor(folder, monkeypatch, setting, value, error):
    monkeypatch.setattr(BackgroundLogger, setting, value)
    with pytest.raises(error):
        BackgroundLogger(folder, log_file_name="client.txt")


def test_star_import_brings_logger_os_and_queue():
    ns = {}
    exec("from velmora.core.logger import *", ns)
    assert ns["BackgroundLogger"] is BackgroundLogger
    assert ns["os"] is os and ns["queue"] is queue


def test_unclosed_logs_are_written_at_exit(run_python, tmp_path):
    code = f"""
import threading, time
from velmora.core.logger import BackgroundLogger
folder = {str(tmp_path)!r} + "/logs"
kept = BackgroundLogger(folder, log_file_name="kept.txt")
for i in range(2000):
    kept.log(f"line {{i}}")
cycle = [BackgroundLogger(folder, log_file_name="cycle.txt")]
cycle.append(cycle)  # only the collector could free it
cycle[0].log("in a cycle")
logging = threading.Event()
def chatter():  # still logging while the interpreter shuts down
    log = BackgroundLogger(folder, log_file_name="daemon.txt")
    while True:
        log.log("tick")
        logging.set()
        time.sleep(0.001)
threading.Thread(target=chatter, daemon=True).start()
logging.wait(10)
print("done")
"""
    result = run_python(code, timeout=30)  # raises on a crash or a non-zero exit
    assert result.stdout == "done\n"
    assert "Traceback" not in result.stderr and "Fatal" not in result.stderr
    logs = tmp_path / "logs"
    assert read_lines(logs / "kept.txt") == [f"line {i}" for i in range(2000)]
    assert read_lines(logs / "cycle.txt") == ["in a cycle"]
    assert set(read_lines(logs / "daemon.txt")) == {"tick"}


class Recorder:
    def __init__(self):
        self.lines = []

    def log(self, line):
        self.lines.append(line)


@pytest.mark.filterwarnings("ignore:nanobind. attempted to access an uninitialized instance")
def test_clients_log_through_whatever_logger_they_hold(folder, monkeypatch):
    """The clients' own log calls take a shortcut for a BackgroundLogger; every
    replacement still gets the line."""
    feed = HomeFeed()

    def log():  # a line the client logs
        feed._streamlink_on_alive("alive")

    class Sub(BackgroundLogger):
        def log(self, message):
            super().log(f"sub {message}")

    feed.logger = BackgroundLogger(folder, log_file_name="own.txt")
    log()
    feed.logger.close()
    log()  # closed: nothing
    assert read_lines(folder + "/own.txt") == ["alive"]

    feed.logger = Sub(folder, log_file_name="sub.txt")
    log()
    feed.logger.close()
    assert read_lines(folder + "/sub.txt") == ["sub alive"]

    feed.logger = Recorder()
    log()
    assert feed.logger.lines == ["alive"]

    recorder = Recorder()
    feed.logger = BackgroundLogger(folder, log_file_name="patched.txt")
    monkeypatch.setattr(BackgroundLogger, "log", lambda self, message: recorder.log(message))
    log()
    assert recorder.lines == ["alive"]
    monkeypatch.undo()
    log()
    feed.logger.close()
    assert read_lines(folder + "/patched.txt") == ["alive"]

    feed.logger = BackgroundLogger.__new__(BackgroundLogger)  # never initialised
    with pytest.raises(TypeError):
        log()
