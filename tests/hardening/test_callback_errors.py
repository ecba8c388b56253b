"""What a user's callback raises is never lost. The clients report it to
`on_error` as they report any failure; with no `on_error` of the user's to hear
it, it also goes to sys.unraisablehook, whose default prints its traceback on
standard error, as the interpreter does for an exception no caller can take.
Either way the link goes on delivering, and the client's log line names the
exception's type."""

import os
import re
import subprocess
import sys

import pytest

from sim.broker import PASSWORD, PRODUCT, USERID, Broker
from velmora.core.streamlink import StreamLink

# Every callback raises; the tick callback only at the first push, so that the
# later pushes show that the line went on.
# The default hook writes a report in several pieces, and reports come from
# several link threads: each is printed whole, so that its traceback reads as one.
RAISING_CALLBACKS = """
import sys, threading
from velmora.trade.homerecs import DOrderObject
from velmora.velmora import Velmora

printing = threading.Lock()
def print_whole(report, default=sys.__unraisablehook__):
    with printing:
        default(report)
sys.unraisablehook = print_whole

url, userid, password, product, with_on_error = sys.argv[1:]
velmora = Velmora()
heard = []  # printed at the end: lines printed from several threads at once would run into each other
if with_on_error == "yes":
    velmora.on_error = heard.append
called = {name: threading.Event() for name in ("on_connected", "on_tick_data_trade", "on_reply", "on_match")}

def raising(name):
    def callback(*args):
        called[name].set()
        raise RuntimeError(name + " failed")
    return callback

ticks = []
def on_tick(tick):
    ticks.append(tick)
    if len(ticks) == 1:
        1 / 0
    called["on_tick_data_trade"].set()

desk = velmora.homedesk
desk.on_connected, desk.on_reply, desk.on_match = raising("on_connected"), raising("on_reply"), raising("on_match")
velmora.homefeed.on_tick_data_trade = on_tick
assert velmora.login(url, userid, password, "", "").ok
assert called["on_connected"].wait(30)
velmora.homefeed.subscribe_trade_bid_offer(product)
assert desk.order(DOrderObject(actno=velmora.get_accounts()[0], productid=product, bs="B", ordertype="L",
                               price=23000, orderqty=1, ordercondition="R", opencloseflag="0",
                               homedesk="N", note="")).issend
assert all(event.wait(30) for event in called.values()), called
velmora.logout()
for text in heard:
    print("on_error:", text)
print("done", flush=True)
"""

# What each callback raises, and where its client reports it: the text
# on_error hears (after the facade's relay name) and the client's log line.
RAISED = [
    ("homedesk", "on_connected failed", None, "RuntimeError: on_connected failed"),
    ("homefeed", "streamlink_on_message -Exception division by zero",
     "streamlink_on_message -Exception ZeroDivisionError: division by zero", "ZeroDivisionError: division by zero"),
    ("homedesk", "streamlink_on_message -Exception on_reply failed",
     "streamlink_on_message -Exception RuntimeError: on_reply failed", "RuntimeError: on_reply failed"),
    ("homedesk", "streamlink_on_message -Exception on_match failed",
     "streamlink_on_message -Exception RuntimeError: on_match failed", "RuntimeError: on_match failed"),
]


def traceback_of(last_line):
    return re.compile(r"Exception ignored in: <function .+>\nTraceback \(most recent call last\):\n(?:  .*\n)+"
                      + re.escape(last_line) + "\n")


@pytest.mark.parametrize("with_on_error", [False, True])
def test_a_raising_callback_is_reported(tmp_path, with_on_error):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    with Broker() as broker:
        done = subprocess.run([sys.executable, "-c", RAISING_CALLBACKS, broker.url, USERID, PASSWORD, PRODUCT,
                               "yes" if with_on_error else "no"],
                              capture_output=True, text=True, timeout=120, env=env, cwd=tmp_path)
    assert (done.returncode, done.stdout.splitlines()[-1:]) == (0, ["done"]), done.stderr
    heard = set(done.stdout.splitlines())
    for client, text, log_line, last_line in RAISED:
        assert (f"on_error: {client}_on_error {text}" in heard) is with_on_error
        if with_on_error:
            assert "Traceback" not in done.stderr
        else:
            assert traceback_of(last_line).search(done.stderr), done.stderr
        if log_line:
            log = (tmp_path / "logs" / f"{client}.txt").read_text(encoding="utf-8")
            assert log_line in log


def test_a_link_without_on_error_reports_what_its_callback_raises(monkeypatch):
    """A link used on its own: with no on_error, its callback's error goes to sys.unraisablehook."""
    # Texts only: an error kept would hold this frame through its traceback.
    reported, heard = [], []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reported.append((repr(report.exc_value), report.object)))
    link = StreamLink("127.0.0.1", 9)

    def callback(*args):
        raise KeyError("k")

    link._callback(callback, 1)
    assert reported == [("KeyError('k')", callback)]
    link.on_error = lambda error: heard.append(repr(error))
    link._callback(callback, 1)
    assert heard == ["KeyError('k')"] and len(reported) == 1
