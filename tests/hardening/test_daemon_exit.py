"""A script that ends while its daemon threads are inside the package's calls
exits as the script asked, without a crash. Finalizing, the interpreter ends a
daemon thread as it takes the GIL back: in Python code that a call runs (a
traced line printed), or coming back from a wait without the GIL. Such a thread
stops where it is inside the call, and nothing of the call runs on; the thread
that finalizes still comes back from its own waits."""

import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

from sim.account import AccountService
from sim.broker import PASSWORD, USERID, Broker

# Each run ends while the threads are at other points of their calls.
RUNS = 4

# Daemon threads make `call` over and over; the script ends (`ending`) once
# they are well under way.
DAEMONS = """
import sys, threading
{setup}
THREADS = 6
passes = threading.Semaphore(0)
def call_for_ever():
    while True:
        {call}
        passes.release()
for _ in range(THREADS):
    threading.Thread(target=call_for_ever, daemon=True).start()
for _ in range(THREADS * 5):
    passes.acquire()
{ending}
"""

ENDINGS = [pytest.param("", 0, id="returns"), pytest.param("sys.exit(3)", 3, id="exits-3")]

# One check passes; every one after it is refused and traced on standard output.
TRACED_LIMITER = """
from velmora.core.limiter import Limiter
limiter = Limiter(1, 3600000)
"""

TRACERS = [
    pytest.param("", id="own-trace"),
    # A Python function: the check runs Python code while the threads end.
    pytest.param("limiter.onTracem = lambda line: print(line)", id="python-trace"),
]


def run_child(script, *args):
    # Unbuffered output: every traced line is a write that leaves the GIL.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([sys.executable, "-u", "-c", script, *map(str, args)], capture_output=True, text=True,
                          env=env, timeout=60)


def daemons(setup, call, ending):
    return DAEMONS.format(setup=setup, call=call, ending=ending)


@pytest.mark.parametrize("tracer", TRACERS)
@pytest.mark.parametrize("ending, status", ENDINGS)
def test_daemon_threads_checking_a_limiter(ending, status, tracer):
    script = daemons(TRACED_LIMITER + tracer, "limiter.check_count_by_minute()", ending)
    for _ in range(RUNS):
        done = run_child(script)
        assert done.returncode == status, done.stderr[-2000:]


# The desk reaches its limiter directly, not through a Python call.
ORDERING = """
from velmora.core.limiter import Limiter
from velmora.trade.homerecs import DOrderObject
from velmora.velmora import Velmora
velmora = Velmora()
assert velmora.login(sys.argv[1], sys.argv[2], sys.argv[3], "", "").ok
desk = velmora.homedesk
limiter = desk._limmiter = Limiter(1, 3600000)
order = DOrderObject(actno=velmora.get_accounts()[0], productid="TXFK5", bs="B", ordertype="L", price=23000,
                     orderqty=1, ordercondition="R", opencloseflag="0", homedesk="N", note="")
"""


# A script that returns with its links open runs on: it asks to end instead.
DESK_ENDINGS = [pytest.param("sys.exit()", 0, id="exits"), ENDINGS[1]]


@pytest.mark.parametrize("tracer", TRACERS)
@pytest.mark.parametrize("ending, status", DESK_ENDINGS)
def test_daemon_threads_ordering_on_a_desk(ending, status, tracer):
    script = daemons(ORDERING + tracer, "desk.order(order)", ending)
    with Broker() as broker:
        for _ in range(RUNS):
            done = run_child(script, broker.url, USERID, PASSWORD)
            assert done.returncode == status, done.stderr[-2000:]


# An object the interpreter drops while it finalizes, on the finalizing thread:
# the module holding it is cleared then (the script's own globals stay, held
# by the daemon threads' functions).
FINALIZED_WAITER = """
import os, types
import _bindtest as bt
class Waiter:
    def __del__(self, wait=bt.wait_without_gil, write=os.write):
        wait(0.001)
        write(1, b"finalizer came back\\n")
sys.modules["holder"] = types.ModuleType("holder")
sys.modules["holder"].waiter = Waiter()
"""


@pytest.mark.parametrize("ending, status", ENDINGS)
def test_waits_without_the_gil_at_finalization(ending, status):
    script = daemons(FINALIZED_WAITER, "bt.wait_without_gil(0.001)", ending)
    for _ in range(RUNS):
        done = run_child(script)
        assert done.returncode == status, done.stderr[-2000:]
        assert "left without returning" not in done.stderr
        assert done.stdout == "finalizer came back\n"


# Logged in at the broker, daemon threads spend their time in calls that run
# Python code for long: web requests, the user's callbacks, the budget trace.
LOGGED_IN = """
import datetime
from velmora.trade.homerecs import DOrderObject
from velmora.velmora import Velmora
velmora = Velmora()
assert velmora.login(sys.argv[1], sys.argv[2], sys.argv[3], "", "").ok
actno = velmora.get_accounts()[0]
book, desk, feed = velmora.homebook, velmora.homedesk, velmora.homefeed
order = DOrderObject(actno=actno, productid="TXFK5", bs="B", ordertype="L", price=23000,
                     orderqty=1, ordercondition="R", opencloseflag="0", homedesk="N", note="")
START = datetime.datetime(2025, 6, 27, 8, 45)
def slowly(text):
    for _ in range(20000):
        pass
def close_links():
    for client in (velmora.homefeed, velmora.farfeed, velmora.stockfeed, velmora.homedesk, velmora.fardesk):
        client.close()
book.on_error = slowly
calls = [
    {calls}
]
turn = iter(range(1 << 62))
"""

# The calls of each case, taken in turn by the threads.
CALLS = {
    "book-and-history": ['lambda: book.get_margin(actno, "TWD")',
                         'lambda: desk.query_reply(actno, 10, "", "", "", "")',
                         'lambda: feed.get_history_bardata("1K", START, START + datetime.timedelta(hours=1), "1",'
                         ' "TXFK5", 2)'],
    # An unknown account: the book tells its on_error on the calling thread.
    "callbacks": ['lambda: book.get_margin("0000000", "TWD")'],
    "mix": ["lambda: desk.order(order)", 'lambda: feed.query_tick_data_trade("TXFK5")',
            'lambda: book.get_margin(actno, "TWD")'],
}

# How the script ends, its status, and what standard error holds then. A
# script that returns with links open runs on, so it closes them first.
SCRIPT_ENDINGS = [
    pytest.param("close_links()", 0, "", id="returns"),
    pytest.param("sys.exit(3)", 3, "", id="exits-3"),
    pytest.param("raise LookupError('ends here')", 1, "LookupError: ends here\n", id="raises"),
]

# Before, the cases with web calls crashed in 9 to 20 runs of 20, and every
# case failed every run under the sanitizers: at such rates 20 runs all pass
# by chance with odds below one in a thousand.
CASE_RUNS = 20


def ended_as_asked(done, status, error_end):
    assert done.returncode == status, done.stderr[-2000:]
    if error_end:
        assert done.stderr.startswith("Traceback (most recent call last):\n") and done.stderr.endswith(error_end), (
            done.stderr[-2000:])
    else:
        assert done.stderr == ""


@pytest.mark.parametrize("case", list(CALLS))
@pytest.mark.parametrize("ending, status, error_end", SCRIPT_ENDINGS)
def test_daemon_threads_inside_web_calls_and_callbacks(case, ending, status, error_end, in_tmp_cwd):
    setup = LOGGED_IN.replace("{calls}", ",\n    ".join(CALLS[case]))
    script = daemons(setup, "calls[next(turn) % len(calls)]()", ending)
    with Broker() as broker, ThreadPoolExecutor(4) as pool:
        runs = pool.map(lambda _: run_child(script, broker.url, USERID, PASSWORD), range(CASE_RUNS))
        for done in runs:
            ended_as_asked(done, status, error_end)


# A book used on its own, never closed: nothing of the package but the web
# clients is imported, and no link keeps the script alive.
BOOK_ALONE = """
from types import SimpleNamespace
from velmora.account.homebook import HomeBook
account = SimpleNamespace(actno="1234567", company="F001000", groupno="01", signid="A123456789", alloworder=True)
book = HomeBook()
book._usersettings = SimpleNamespace(accounts={"1234567": account}, farbook_default_serverip=sys.argv[1],
                                     auth_homebook=True, homebook_limit_counts=0, homebook_server_list={})
book.start()
"""


BOOK_ENDINGS = [pytest.param("", 0, "", id="returns"), *SCRIPT_ENDINGS[1:]]


@pytest.mark.parametrize("ending, status, error_end", BOOK_ENDINGS)
def test_daemon_threads_inside_a_book_used_alone(ending, status, error_end, in_tmp_cwd):
    script = daemons(BOOK_ALONE, 'book.get_margin("1234567", "TWD")', ending)
    with AccountService() as service, ThreadPoolExecutor(4) as pool:
        for done in pool.map(lambda _: run_child(script, service.url), range(CASE_RUNS)):
            ended_as_asked(done, status, error_end)


# The web link reads the reply through the HTTP library's own Python code (its
# properties), and lets go of it, which runs Python code too (the reply closes
# its connection). Here that code is slow, so the threads end mostly inside
# it, and the reply holds an object that tells when a thread the interpreter
# ended drops it: one that unwound through the link's frames instead of
# parking. The link reads `requests` from its module at every call.
SLOW_REPLIES = """
import os, threading, requests
import velmora.core.weblink as weblink
MAIN = threading.get_ident()
class Held:
    def __del__(self):
        if threading.get_ident() != MAIN and sys.is_finalizing():
            os.write(2, b"dropped on an ended thread\\n")
def slowly():
    for _ in range(1000000):
        pass
class SlowReply(requests.Response):
    @property
    def is_redirect(self):
        slowly()
        return super().is_redirect
    @property
    def content(self):
        slowly()
        return super().content
class Library:
    exceptions = requests.exceptions
    def post(self, *args, **kwargs):
        reply = requests.post(*args, **kwargs)
        reply.__class__ = SlowReply
        reply.held = Held()
        return reply
weblink.requests = Library()
"""


# Before, 14 of 20 runs crashed (SIGSEGV, or an abort: an unwind that left a
# destructor, or one that let the GIL go without holding it).
@pytest.mark.parametrize("ending, status, error_end", BOOK_ENDINGS)
def test_daemon_threads_inside_python_code_of_web_replies(ending, status, error_end, in_tmp_cwd):
    script = daemons(BOOK_ALONE + SLOW_REPLIES, 'book.get_margin("1234567", "TWD")', ending)
    with AccountService() as service, ThreadPoolExecutor(4) as pool:
        for done in pool.map(lambda _: run_child(script, service.url), range(CASE_RUNS)):
            ended_as_asked(done, status, error_end)


# A callback the package calls from a frame of its own, which tells on
# standard error when an unwind runs its destructors.
CALLED_BACK = """
import _bindtest as bt
def busy():
    for _ in range(2000):
        pass
"""


@pytest.mark.parametrize("ending, status, error_end",
                         [pytest.param("", 0, "", id="returns"), *SCRIPT_ENDINGS[1:]])
def test_daemon_threads_inside_callbacks_the_package_makes(ending, status, error_end):
    script = daemons(CALLED_BACK, "bt.call_back(busy)", ending)
    with ThreadPoolExecutor(4) as pool:
        for done in pool.map(lambda _: run_child(script), range(CASE_RUNS)):
            ended_as_asked(done, status, error_end)


# Arguments the script gives as str-based Enum members, whose hash, comparison and text form are Python code
# (and whose text form is not their value). The package takes each as a plain text where the call enters:
# nothing of the call runs that code afterwards, and a query names the product it asked for.
ENUM_ARGUMENTS = """
import enum
from velmora.trade.homerecs import DOrderObject
from velmora.velmora import Velmora
class Named(str, enum.Enum):
    pass
velmora = Velmora()
assert velmora.login(sys.argv[1], sys.argv[2], sys.argv[3], "", "").ok
Account = Named("Account", {"MAIN": velmora.get_accounts()[0]})
Currency = Named("Currency", {"TWD": "TWD"})
Product = Named("Product", {"TXFK5": "TXFK5"})
book, desk, feed = velmora.homebook, velmora.homedesk, velmora.homefeed
order = DOrderObject(actno=Account.MAIN, productid=Product.TXFK5, bs="B", ordertype="L", price=23000,
                     orderqty=1, ordercondition="R", opencloseflag="0", homedesk="N", note="")
calls = [
    lambda: book.get_margin(Account.MAIN, Currency.TWD),
    lambda: desk.order(order),
    lambda: desk.query_reply(Account.MAIN, 10, "", "", "", ""),
    lambda: feed.query_tick_data_trade(Product.TXFK5),
]
turn = iter(range(1 << 62))
"""

# Before, no run came to its end within a minute (each query waited out its time for an answer about
# "Product.TXFK5"), and the scripts crashed in 11 of 360 runs ended by an uncaught exception.
ENUM_RUNS = 40


@pytest.mark.parametrize("ending, status, error_end", SCRIPT_ENDINGS[1:])
def test_daemon_threads_inside_calls_with_enum_arguments(ending, status, error_end, in_tmp_cwd):
    script = DAEMONS.replace("THREADS = 6", "THREADS = 12").format(
        setup=ENUM_ARGUMENTS, call="calls[next(turn) % len(calls)]()", ending=ending)
    with Broker() as broker, ThreadPoolExecutor(4) as pool:
        for done in pool.map(lambda _: run_child(script, broker.url, USERID, PASSWORD), range(ENUM_RUNS)):
            ended_as_asked(done, status, error_end)
