"""A script that ends with links still open keeps running (the interpreter
waits for their threads). A script whose main thread ends with an uncaught
exception, sys.exit's included, is waiting for nothing: its links are closed and
the process exits at once, with the interpreter's status for that exception. So
does one Ctrl-C, whether it lands while the script runs or during that wait. A
closed link delivers nothing more, however many pushes it had read. Leak reports
stay on for a normal exit, and mean a leak of ours; objects that threads still
running at the end hold are no leak."""

import os
import re
import signal
import socket
import subprocess
import sys
import threading
from typing import NamedTuple

import pytest

from sim.broker import PASSWORD, USERID, Broker
from velmora.core.streamlink import StreamLink

# A child started with Ctrl-C ignored (a suite run in the background by a
# shell) would ignore it too; the interpreter's own handler is put back.
# Tells the parent once the interpreter is in its wait for threads at exit
# (threading runs these hooks just before it joins).
AT_EXIT_WAIT = """
import signal
signal.signal(signal.SIGINT, signal.default_int_handler)
import atexit, gc, threading
from velmora.core.streamlink import StreamLink
threading._register_atexit(lambda: print("waiting for threads", flush=True))
def all_links_closed():
    links = [o for o in gc.get_objects() if isinstance(o, StreamLink)]
    return bool(links) and not any(link.enabled for link in links)
atexit.register(lambda: print("links closed:", all_links_closed(), flush=True))
"""

# The usual end of a script driven by callbacks.
RUNNING = """
import time
print("running", flush=True)
while True:
    time.sleep(1)
"""

RAISING = """
print("raising", flush=True)
raise RuntimeError("failed after login")
"""

# A Ctrl-C that the handler notes while the main thread sleeps in the wait at exit, and so wakes nothing there:
# one that lands as the wait goes to sleep, or, as here, one that a thread of the script's own takes. It is
# sent once the main thread has been seen asleep twice, with the GIL free between.
CTRL_C_ON_ANOTHER_THREAD = """
import signal, threading, time
waiting = threading.Event()
threading._register_atexit(waiting.set)
def ctrl_c_here_once_the_main_thread_waits(main=threading.main_thread()):
    def asleep():
        with open(f"/proc/self/task/{main.native_id}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "S"
    while not (waiting.is_set() and asleep() and (time.sleep(0.05) or asleep())):
        time.sleep(0.01)
    signal.pthread_kill(threading.get_ident(), signal.SIGINT)
threading.Thread(target=ctrl_c_here_once_the_main_thread_waits, daemon=True).start()
"""


def exiting(statement):
    return f'print("exiting", flush=True)\nimport sys\n{statement}\n'

LINK_SCRIPT = AT_EXIT_WAIT + """
import sys
import threading
link = StreamLink("127.0.0.1", int(sys.argv[1]), None, [])
link.connect()
"""

LOGIN = AT_EXIT_WAIT + """
import sys, threading
from velmora.velmora import Velmora
velmora = Velmora()
connected = threading.Event()
velmora.homefeed.on_connected = connected.set
assert velmora.login(sys.argv[1], sys.argv[2], sys.argv[3], "", "").ok
assert connected.wait(10)
"""

FACADE_SCRIPT = LOGIN + """
velmora.homefeed.on_tick_data_trade = lambda tick: None
velmora.homefeed.subscribe_trade_bid_offer("TXFK5")
"""

# The first push's callback runs until the link is closed, while the broker pushes on: the link has read a
# backlog of pushes behind it. The script ends once the parent has seen the broker push more.
BACKLOG_SCRIPT = LOGIN + """
import time
link, stalled = velmora.homefeed._streamlink, threading.Event()
def stall(tick):
    print("push", flush=True)
    stalled.set()
    for _ in range(2000):  # at most 10 s
        if not link.enabled:
            break
        time.sleep(0.005)
velmora.homefeed.on_tick_data_trade = stall
velmora.homefeed.subscribe_trade_bid_offer("TXFK5")
assert stalled.wait(10)
sys.stdin.readline()
"""


def child(script, *args, **kwargs):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.Popen([sys.executable, "-c", script, *map(str, args)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env, **kwargs)


class Ending(NamedTuple):
    """How the script ends: the end of its text, what it tells when its ending begins, whether a Ctrl-C
    follows, and how the process ends."""
    script_end: str
    told: str
    ctrl_c: bool
    code: int
    out: str
    err: str  # a pattern


def end(process, ending):
    """Its exit status and the output after `ending.told`, once it has exited: within 5 s of that."""
    try:
        assert ending.told in iter(process.stdout.readline, "")  # stops at the end of output
        if ending.ctrl_c:
            process.send_signal(signal.SIGINT)
        process.wait(timeout=5)
        # Read through the stream, which may hold what readline read ahead.
        out, err = process.stdout.read(), process.stderr.read()
    finally:
        process.kill()
        process.wait()
    return process.returncode, out, err


TRACEBACK = r'Traceback \(most recent call last\):\n  File "<string>", line \d+, in <module>\n'

# An interrupted or failed script ends as the interpreter always ends it:
# with its traceback (not for a Ctrl-C after the script's end) and the exit
# status of SIGINT, or 1 for an error.
ENDINGS = {
    "ctrl-c waiting at exit": Ending("", "waiting for threads\n", True, -signal.SIGINT, "", ""),
    "ctrl-c while running": Ending(RUNNING, "running\n", True, -signal.SIGINT, "waiting for threads\n",
                                   TRACEBACK + r"KeyboardInterrupt\n"),
    "uncaught error": Ending(RAISING, "raising\n", False, 1, "waiting for threads\n",
                             TRACEBACK + r"RuntimeError: failed after login\n"),
    # sys.exit asks to end whatever the status: the interpreter prints a text
    # and exits with 1, or exits with the number given (0 for none).
    "sys.exit with a text": Ending(exiting('sys.exit("no position to trade today")'), "exiting\n", False, 1,
                                   "waiting for threads\n", r"no position to trade today\n"),
    "sys.exit(3)": Ending(exiting("sys.exit(3)"), "exiting\n", False, 3, "waiting for threads\n", ""),
    "sys.exit()": Ending(exiting("sys.exit()"), "exiting\n", False, 0, "waiting for threads\n", ""),
    # One the script catches ends nothing: the script ends as if it had not called it.
    "sys.exit caught": Ending(exiting("try:\n    sys.exit(3)\nexcept SystemExit:\n    pass"), "waiting for threads\n",
                              True, -signal.SIGINT, "", ""),
    "ctrl-c on another thread at exit": Ending(CTRL_C_ON_ANOTHER_THREAD, "waiting for threads\n", False,
                                               -signal.SIGINT, "", ""),
}


def check_ended(result, ending):
    code, out, err = result
    assert (code, out) == (ending.code, ending.out + "links closed: True\n")
    assert re.fullmatch(ending.err, err), err


@pytest.mark.parametrize("ending", ENDINGS)
def test_a_link_is_closed_and_the_process_exits(tmp_path, ending):
    ending = ENDINGS[ending]
    with socket.create_server(("127.0.0.1", 0)) as server:
        process = child(LINK_SCRIPT + ending.script_end, server.getsockname()[1], cwd=tmp_path)
        server.settimeout(10)
        peer, _ = server.accept()
        with peer:
            # As a server does, it closes its side once the link has ended its stream: the link's close waits
            # for that, and a silent server would hold the exit for the close's quiet bound.
            hung_up = threading.Event()

            def close_after_the_link():
                if peer.recv(1) == b"":
                    hung_up.set()
                    peer.shutdown(socket.SHUT_WR)
            reader = threading.Thread(target=close_after_the_link, daemon=True)
            peer.settimeout(10)
            reader.start()
            result = end(process, ending)
            reader.join(10)
            assert hung_up.is_set()  # the link hung up
    check_ended(result, ending)


@pytest.mark.parametrize("ending", ENDINGS)
def test_a_logged_in_script_ends(tmp_path, ending):
    ending = ENDINGS[ending]
    with Broker() as broker:
        process = child(FACADE_SCRIPT + ending.script_end, broker.url, USERID, PASSWORD, cwd=tmp_path)
        result = end(process, ending)
    check_ended(result, ending)
    log = (tmp_path / "logs" / "velmora.txt").read_text(encoding="utf-8")
    assert "login -OK" in log  # the log was flushed on the way out


@pytest.mark.parametrize("ending", ENDINGS)
def test_a_closed_link_delivers_no_more_of_its_backlog(tmp_path, ending):
    ending = ENDINGS[ending]
    with Broker() as broker:
        process = child(BACKLOG_SCRIPT + ending.script_end, broker.url, USERID, PASSWORD, cwd=tmp_path,
                        stdin=subprocess.PIPE)
        assert "push\n" in iter(process.stdout.readline, "")  # the callback under way when the link closes
        broker.wait_moves(5)  # pushed behind it
        process.stdin.write("\n")
        process.stdin.flush()
        code, out, err = end(process, ending)
    assert code == ending.code, err
    assert "push" not in out, out  # nothing of the backlog


# A daemon thread that has ordered and waits for its next signal when the
# script fails: the interpreter leaves it holding its desk at finalization.
ORDERING_SCRIPT = FACADE_SCRIPT + """
from velmora.trade.homerecs import DOrderObject
ordered = threading.Event()
def order_on_signal(desk=velmora.homedesk):
    order = DOrderObject(actno=velmora.get_accounts()[0], productid="TXFK5", bs="B", ordertype="L", price=23000,
                         orderqty=1, ordercondition="R", opencloseflag="0", homedesk="N", note="")
    for _ in range(3):
        desk.order(order)
    ordered.set()
    threading.Event().wait()
threading.Thread(target=order_on_signal, daemon=True).start()
assert ordered.wait(10)
""" + RAISING


def test_no_leak_report_for_what_running_threads_hold(tmp_path):
    with Broker() as broker:
        process = child(ORDERING_SCRIPT, broker.url, USERID, PASSWORD, cwd=tmp_path)
        out, err = process.communicate(timeout=60)
    assert process.returncode == 1 and err.endswith("RuntimeError: failed after login\n"), err
    assert "leaked" not in err


LEAKING_SCRIPT = """
import ctypes
from velmora.core.streamlink import StreamLink
ctypes.pythonapi.Py_IncRef(ctypes.py_object(StreamLink("127.0.0.1", 9)))  # a real leak
"""


@pytest.mark.parametrize("script, leaked", [(LEAKING_SCRIPT, True), ("import velmora.core.streamlink", False)])
def test_leak_reports_stay_on_for_a_normal_exit(run_python, script, leaked):
    done = run_python(script)
    assert ("leaked instance" in done.stderr) is leaked


# A user's hook that refers to the logged-in facade outlives the main module:
# the interpreter drops it among its very last objects.
HOOKED_SCRIPT = """
import sys, threading
from velmora.velmora import Velmora
velmora = Velmora()
{hook} = lambda *args, velmora=velmora: None
assert velmora.login(sys.argv[1], sys.argv[2], sys.argv[3], "", "").ok
velmora.logout()
"""


@pytest.mark.parametrize("hook", ["threading.excepthook", "sys.excepthook"])
def test_no_leak_report_after_logout_with_a_hook_holding_the_facade(tmp_path, hook):
    with Broker() as broker:
        process = child(HOOKED_SCRIPT.format(hook=hook), broker.url, USERID, PASSWORD, cwd=tmp_path)
        out, err = process.communicate(timeout=60)
    assert process.returncode == 0, err
    assert "leaked" not in err


def blocked_signals(thread):
    with open(f"/proc/self/task/{thread.native_id}/status") as status:
        mask = int(next(line.split()[1] for line in status if line.startswith("SigBlk:")), 16)
    return {number for number in range(1, 65) if mask >> (number - 1) & 1}


def test_link_threads_leave_ctrl_c_to_the_main_thread():
    """A Ctrl-C that landed on a link thread would leave the main thread's wait uncut."""
    with socket.create_server(("127.0.0.1", 0)) as server:
        connected = threading.Event()
        link = StreamLink("127.0.0.1", server.getsockname()[1], None, [], on_connected=lambda text: connected.set())
        link.connect()
        try:
            assert connected.wait(10)
            blocked = blocked_signals(link.receive_thread)
        finally:
            link.close()
    assert {signal.SIGINT, signal.SIGTERM} <= blocked and signal.SIGSEGV not in blocked


# A link notes the script's frame each time it connects. Meanwhile threads start and end, and every allocation
# sets off a collection whose finalizer runs Python code: the interpreter may switch threads inside the note.
NOTING_WHILE_THREADS_END = """
import gc, sys, threading
from velmora.core.streamlink import StreamLink

class Garbage:
    def __del__(self):
        sum(range(50))

def start_and_end_threads(stop):
    while not stop.is_set():
        thread = threading.Thread(target=sum, args=(range(20),))
        thread.start()
        thread.join()

sys.setswitchinterval(1e-6)
stop = threading.Event()
churners = [threading.Thread(target=start_and_end_threads, args=(stop,)) for _ in range(4)]
for thread in churners:
    thread.start()
link = StreamLink("127.0.0.1", 9, None, [])
gc.set_threshold(1)
for _ in range(5000):
    garbage = Garbage()
    garbage.cycle = garbage
    del garbage
    link.connect()
    link.close()
gc.set_threshold(700)
stop.set()
for thread in churners:
    thread.join()
print("done")
"""


def test_noting_the_scripts_frame_never_stops_the_threads_that_end_meanwhile(run_python):
    # Before, a collection inside the note could hand the GIL to an ending thread, and both stopped for good.
    assert run_python(NOTING_WHILE_THREADS_END, timeout=100).stdout.split() == ["done"]
