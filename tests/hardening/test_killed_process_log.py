"""A process killed (SIGTERM: no exit handler runs) keeps the lines it logged
shortly before, after a pause in its lines or a silence long enough for the
log's writer to sleep; among them an order's own line once `order()` has
returned."""

import os
import signal
import subprocess
import sys
import time

import pytest

from sim.broker import PASSWORD, USERID, Broker

# Well past how long a line may wait in memory, short of a quarter of a second.
KILLED_AFTER = 0.1

LOGGER_SCRIPT = """
import sys, time
from velmora.core.logger import BackgroundLogger
log = BackgroundLogger(sys.argv[1], log_file_name="client.txt")
log.log("before the pause")
time.sleep(float(sys.argv[2]))
log.log("after the pause")
print("logged", flush=True)
time.sleep(60)
"""

ORDER_SCRIPT = """
import sys, threading, time
from velmora.trade.homerecs import DOrderObject
from velmora.velmora import Velmora
velmora = Velmora()
connected = threading.Event()
velmora.homedesk.on_connected = connected.set
assert velmora.login(sys.argv[1], sys.argv[2], sys.argv[3], "", "").ok
assert connected.wait(10)
time.sleep(0.3)  # the desk's log has been quiet a while
response = velmora.homedesk.order(DOrderObject(actno="1234567", productid="TXFK5", bs="B", ordertype="L",
                                               price=1, orderqty=1, ordercondition="R"))
assert response.issend
print("logged", response.seq, flush=True)
time.sleep(60)
"""


def killed_after_logging(script, *args, cwd=None):
    """Runs `script` in a child interpreter until it prints that it logged its last line, and kills it with
    SIGTERM KILLED_AFTER seconds later. Returns what it printed after "logged"."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    process = subprocess.Popen([sys.executable, "-c", script, *map(str, args)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env, cwd=cwd)
    try:
        told = next((line for line in process.stdout if line.startswith("logged")), None)
        assert told, process.stderr.read()
        time.sleep(KILLED_AFTER)
        process.terminate()
        assert process.wait(timeout=10) == -signal.SIGTERM
    finally:
        process.kill()
        process.wait()
        process.stdout.close()
        process.stderr.close()
    return told.removeprefix("logged").strip()


def logged_texts(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split(" ", 2)[2] for line in f]


@pytest.mark.parametrize("pause", [
    0.3,  # the writer still looks for lines now and then
    1.5,  # it has gone to sleep until a line wakes it
])
def test_a_line_logged_just_before_a_kill_is_in_the_file(tmp_path, pause):
    killed_after_logging(LOGGER_SCRIPT, tmp_path, pause)
    assert logged_texts(tmp_path / "client.txt") == ["before the pause", "after the pause"]


def test_an_orders_line_is_in_the_desks_log_after_a_kill(tmp_path):
    with Broker() as broker:
        seq = killed_after_logging(ORDER_SCRIPT, broker.url, USERID, PASSWORD, cwd=tmp_path)
    assert any(text.startswith(f"order -seq {seq} data ") for text in logged_texts(tmp_path / "logs" /
                                                                                      "homedesk.txt"))
