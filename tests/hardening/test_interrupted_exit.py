"""A script that ends with links still open keeps running (the interpreter
waits for their threads); a Ctrl-C during that wait closes the links and the
process exits at once, quietly. Leak reports stay on for a normal exit."""

import os
import signal
import socket
import subprocess
import sys
import threading

import pytest

from sim.broker import PASSWORD, USERID, Broker
from velmora.core.streamlink import StreamLink

# Tells the parent once the interpreter is in its wait for threads at exit
# (threading runs these hooks just before it joins).
AT_EXIT_WAIT = """
import atexit, gc, threading
from velmora.core.streamlink import StreamLink
threading._register_atexit(lambda: print("waiting for threads", flush=True))
def all_links_closed():
    links = [o for o in gc.get_objects() if isinstance(o, StreamLink)]
    return bool(links) and not any(link.enabled for link in links)
atexit.register(lambda: print("links closed:", all_links_closed(), flush=True))
"""

LINK_SCRIPT = AT_EXIT_WAIT + """
import sys
import threading
link = StreamLink("127.0.0.1", int(sys.argv[1]), None, [])
link.connect()
"""

FACADE_SCRIPT = AT_EXIT_WAIT + """
import sys, threading
from velmora.velmora import Velmora
velmora = Velmora()
connected = threading.Event()
velmora.homefeed.on_connected = connected.set
assert velmora.login(sys.argv[1], sys.argv[2], sys.argv[3], "", "").ok
assert connected.wait(10)
velmora.homefeed.on_tick_data_trade = lambda tick: None
velmora.homefeed.subscribe_trade_bid_offer("TXFK5")
"""


def child(script, *args, **kwargs):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.Popen([sys.executable, "-c", script, *map(str, args)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env, **kwargs)


def interrupt_at_exit(process):
    """Sends Ctrl-C once the child waits for its threads at exit; its output once it has exited."""
    try:
        assert "waiting for threads\n" in iter(process.stdout.readline, "")  # stops at the end of output
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=20)
    finally:
        process.kill()
        process.wait()
    return process.returncode, out, err


def test_ctrl_c_while_waiting_for_link_threads_closes_them(tmp_path):
    with socket.create_server(("127.0.0.1", 0)) as server:
        process = child(LINK_SCRIPT, server.getsockname()[1], cwd=tmp_path)
        server.settimeout(10)
        peer, _ = server.accept()
        with peer:
            code, out, err = interrupt_at_exit(process)
            peer.settimeout(10)
            assert peer.recv(1) == b""  # the link hung up
    assert (code, out, err) == (0, "links closed: True\n", "")


def test_ctrl_c_after_a_script_without_logout(tmp_path):
    with Broker() as broker:
        process = child(FACADE_SCRIPT, broker.url, USERID, PASSWORD, cwd=tmp_path)
        code, out, err = interrupt_at_exit(process)
    assert (code, out, err) == (0, "links closed: True\n", "")
    log = (tmp_path / "logs" / "velmora.txt").read_text(encoding="utf-8")
    assert "login -OK" in log  # the log was flushed on the way out


LEAKING_SCRIPT = """
import ctypes
from velmora.core.streamlink import StreamLink
ctypes.pythonapi.Py_IncRef(ctypes.py_object(StreamLink("127.0.0.1", 9)))  # a real leak
"""


@pytest.mark.parametrize("script, leaked", [(LEAKING_SCRIPT, True), ("import velmora.core.streamlink", False)])
def test_leak_reports_stay_on_for_a_normal_exit(run_python, script, leaked):
    done = run_python(script)
    assert ("leaked instance" in done.stderr) is leaked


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
