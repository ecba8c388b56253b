"""What the five stream clients (three quote feeds, two order desks) keep on every line: the login frame goes
first, whatever a user sends meanwhile, from the start and after every reconnect; and a frame that breaks the
line's framing (an end byte of no frame the server sends, a frame that never ends while bytes keep coming) is
reported like an outage and the line is replaced, while the whole frames cut before it are delivered and a whole
frame of a head the client does not know is only dropped and logged. One table over the clients."""
import contextlib
import pathlib
import threading
import time
from dataclasses import dataclass
from typing import Callable

import pytest

import velmora.product.farproduct as farproduct
from farquote.conftest import FARFEED, NQ
from quote.conftest import HOMEFEED
from sim.farquote import FarQuoteServer
from sim.homequote import HomeQuoteServer
from sim.stockquote import StockQuoteServer
from sim.tcpserver import frame
from stockquote.conftest import STOCKFEED
from support import wait_until
from support.clients import USERID, ClientStarter, hold_the_next_login
from trade.desk_support import FAR, HOME, DeskEnv
from velmora.core.error import Error


@dataclass(frozen=True)
class Client:
    open: Callable         # (exit stack) -> (server, start): start() starts a client and returns at once
    calls: Callable        # (client) -> the user calls that each send a frame (a feed's second subscribes)
    login_head: bytes
    end: bytes             # the end byte of the family's frames
    message_head: bytes    # a head the client takes messages under
    alive_head: bytes
    registration_head: bytes | None = None  # of a feed's subscription frames
    unsubscribe: Callable | None = None     # (client) -> a feed's unsubscribe of what calls()[1] subscribes


def feed(profile, server_class):
    def open(stack):
        server = stack.enter_context(server_class(userid=USERID))
        starter = ClientStarter(profile, server)
        stack.callback(starter.close_all)
        return server, lambda: starter(connected=False)
    return open


def desk(variant):
    def open(stack):
        env = stack.enter_context(DeskEnv(variant))
        return env.server, lambda: env.start(connected=False)
    return open


def order(variant):
    return lambda client: [lambda: client.order(variant.order_record(**variant.order_values))]


CLIENTS = {
    "homefeed": Client(feed(HOMEFEED, HomeQuoteServer),
                       lambda c: [lambda: c.query_tick_data_trade("TXFG5"),
                                  lambda: c.subscribe_trade_bid_offer("MXFG5")],
                       b"\x01", b"\n", b"#", b"\x13", b" ", lambda c: c.unsubscribe_trade_bid_offer("MXFG5")),
    "farfeed": Client(feed(FARFEED, FarQuoteServer),
                      lambda c: [lambda: c.query_tick_data_trade(NQ.exchange, NQ.symbol, NQ.ym, NQ.strike, NQ.cp),
                                 lambda: c.subscribe(*NQ.key)],
                      b"\x01", b"\n", b"R", b"\x13", b"P", lambda c: c.unsubscribe(*NQ.key)),
    "stockfeed": Client(feed(STOCKFEED, StockQuoteServer),
                        lambda c: [lambda: c.query_tick_data("2330"), lambda: c.sub_stock("2330")],
                        b"\xa1", b"\xaa", b"\xa8", b"\xa3", b"\xa4", lambda c: c.unsub_stock("2330")),
    "homedesk": Client(desk(HOME), order(HOME), b"\x01", b"\n", b"0", b"\x13"),
    "fardesk": Client(desk(FAR), order(FAR), b"\x01", b"\n", b"0", b"\x13"),
}


FEEDS = {name: client for name, client in CLIENTS.items() if client.registration_head}


def opened(request, monkeypatch):
    monkeypatch.setattr(farproduct.FarProducts, "FarProducts", {})  # every foreign contract may be asked
    with contextlib.ExitStack() as stack:
        server, start = request.param.open(stack)
        yield request.param, server, start


@pytest.fixture(params=CLIENTS.values(), ids=CLIENTS.keys())
def line(request, in_tmp_cwd, monkeypatch):
    yield from opened(request, monkeypatch)


@pytest.fixture(params=FEEDS.values(), ids=FEEDS.keys())
def feed_line(request, in_tmp_cwd, monkeypatch):
    yield from opened(request, monkeypatch)


def quick(client):
    """Short waits: reconnects at once, queries time out soon."""
    client._streamlink.reconnect_interval = 0.05
    client.timeoutinterval = 0.3


def test_the_login_frame_goes_first_on_every_line(line):
    profile, server, start = line
    client = start()
    quick(client)
    calls, stop = profile.calls(client), threading.Event()

    def user():
        # A first script calls right after login(), while the line still connects; then on through reconnects.
        while not stop.is_set():
            for call in calls:
                call()
            time.sleep(0.001)

    users = [threading.Thread(target=user) for _ in range(2)]
    for t in users:
        t.start()
    try:
        for logins in range(1, 6):
            server.wait_for(lambda n=logins: len(server.logins) >= n, timeout=10)
            server.frames.connections[-1].wait_frames(2, timeout=10)  # calls went out on this line
            server.drop()
    finally:
        stop.set()
        for t in users:
            t.join(30)
    first_frames = [peer.frames[0].head for peer in server.frames.connections if peer.frames]
    assert len(first_frames) >= 5 and set(first_frames) == {profile.login_head}
    assert server.refused == []  # nothing, an order reported sent least of all, went out before a login
    assert getattr(server, "queries", getattr(server, "orders", None))  # and the calls did go out


def everything_sent_has_arrived(profile, client, server):
    """Waits until the server has every frame the client sent on its line so far: a query sent now has arrived
    (a line's frames arrive in order)."""
    asked = len(server.queries)
    threading.Thread(target=profile.calls(client)[0], daemon=True).start()
    server.wait_for(lambda: len(server.queries) > asked)


def test_a_subscription_made_while_the_line_logs_in_goes_out_once_after_the_login(feed_line):
    """A subscription made while the line waits for its login neither overtakes the login nor holds up the
    connect handler: the handler's registration carries it, once."""
    profile, server, start = feed_line
    client = start()
    server.wait_for(lambda: server.logins)
    log_in = hold_the_next_login(client, server)
    peer = server.frames.connections[1]
    client.timeoutinterval = 0.3  # the queries that mark what has arrived end soon
    result = []
    subscriber = threading.Thread(target=lambda: result.append(profile.calls(client)[1]()))
    subscriber.start()
    subscriber.join(10)  # made in full while the login is held
    assert result == [(True, "")]
    registered = threading.Event()
    client.on_connected = registered.set  # after the handler's registration
    log_in()
    assert registered.wait(10)
    everything_sent_has_arrived(profile, client, server)
    registered.clear()
    client._streamlink.reconnect_interval = 0.05
    server.drop()  # the next line registers the subscription again: what it takes, once
    again = server.frames.wait_connection(3)
    assert registered.wait(10)
    everything_sent_has_arrived(profile, client, server)

    def registrations(peer):
        heads = [f.head for f in peer.frames]
        assert heads[0] == profile.login_head
        return heads.count(profile.registration_head)

    assert registrations(peer) == registrations(again) >= 1
    assert server.refused == []


WRITE_DEADLINE = 2.5  # the link's reconnect_interval: longer than the login may take
MARGIN = 1.5  # what a call may take beyond its deadline on a slow (sanitizer) build
# How late after the accept a new line's login may come on a loaded 2-core machine; a login held up by the
# calls came 10 to 30 seconds late.
LOGIN_LATE = 6


def test_calls_never_hold_up_the_login_of_a_new_line(feed_line):
    """Threads subscribe, unsubscribe and query while the line is replaced ten times, each time once calls went
    out on it (as a server switch replaces it: at once, with no wait for a reconnect): each new line's login
    reaches the server at once, whatever the calls hold, and no call takes longer than its deadline."""
    profile, server, start = feed_line
    client = start()
    server.wait_for(lambda: server.logins)
    client._streamlink.reconnect_interval = WRITE_DEADLINE
    client.timeoutinterval = 1
    calls = {"subscribe": lambda: profile.calls(client)[1](), "unsubscribe": lambda: profile.unsubscribe(client),
             "query": lambda: profile.calls(client)[0]()}
    deadlines = {"subscribe": WRITE_DEADLINE, "unsubscribe": WRITE_DEADLINE,
                 "query": WRITE_DEADLINE + client.timeoutinterval}
    took = {name: [] for name in calls}
    stop = threading.Event()

    def user(names):
        while not stop.is_set():
            for name in names:
                began = time.monotonic()
                calls[name]()
                took[name].append(time.monotonic() - began)

    users = [threading.Thread(target=user, args=(names,))
             for names in [("subscribe", "unsubscribe")] * 4 + [("query",)]]
    for t in users:
        t.start()
    try:
        for logins in range(2, 12):
            server.frames.connections[-1].wait_frames(4, timeout=10)  # the login and calls on this line
            client._streamlink.connect()
            server.wait_for(lambda n=logins: len(server.logins) >= n, timeout=30)
    finally:
        stop.set()
        for t in users:
            t.join(30)
    peers = [peer for peer in server.frames.connections if peer.frames]
    assert len(peers) >= 11 and {peer.frames[0].head for peer in peers} == {profile.login_head}
    late = [round(peer.arrival_times[0] - peer.accepted_at, 2) for peer in peers]
    assert max(late) < LOGIN_LATE, late
    assert all(took.values())
    assert {name: max(took[name]) for name in took if max(took[name]) > deadlines[name] + MARGIN} == {}
    assert server.refused == []


@pytest.mark.parametrize("fault", ["cut frame", "end byte"])
def test_a_line_out_of_step_is_reported_and_replaced(line, fault):
    profile, server, start = line
    client = start()
    server.wait_for(lambda: server.logins)
    link = client._streamlink
    quick(client)
    link.alive_interval = 1  # read by the next connection
    errors, report = [], link.on_error
    link.on_error = lambda error: (errors.append(str(error)), report(error))
    server.drop()
    server.wait_for(lambda: len(server.logins) >= 2, timeout=10)
    errors.clear()
    alive = frame(profile.alive_head, end=profile.end)
    if fault == "cut frame":
        header = frame(profile.message_head, length=65535)[:50]
        server.send(header + b"x" * 10)
        # The server goes on sending: the line is never silent, every byte goes into the cut frame.
        deadline = time.monotonic() + 10
        while len(server.logins) < 3 and time.monotonic() < deadline:
            server.send(alive)
            time.sleep(0.05)
    else:
        messages = []
        link.on_message = messages.append
        whole = frame(profile.message_head, b"whole", end=profile.end)
        broken = frame(profile.message_head, b"1", end=b"\x00")
        server.send(whole + broken + alive)  # one write, so one read: the whole frame comes with the broken one
        server.wait_for(lambda: len(server.logins) >= 3, timeout=10)
        assert whole in messages
    server.wait_for(lambda: len(server.logins) >= 3, timeout=10)
    assert errors[0] == "frames out of step"


HELD_WRITE_DEADLINE = 1.0  # the reconnect_interval hold_the_next_login sets


def test_a_call_held_past_its_write_deadline_is_refused_as_on_a_line_that_is_down(line):
    profile, server, start = line
    client = start()
    server.wait_for(lambda: server.logins)
    log_in = hold_the_next_login(client, server)  # for 10 seconds unless let go, far beyond the writes' deadline
    began = time.monotonic()
    response = profile.calls(client)[0]()
    waited = time.monotonic() - began
    log_in()
    assert waited < 2 * HELD_WRITE_DEADLINE  # the deadline, and less than as much again for a slow build
    texts = {getattr(response, "error", None), getattr(response, "errormsg", None)}
    assert Error.MSG014 in texts and server.refused == []


UNKNOWN_HEAD = 0x11  # a head no server of any family sends


def test_a_whole_frame_of_an_unknown_head_is_dropped_and_the_line_stays_up(line):
    """Now and then, among the server's traffic, a frame that is whole (its end byte where its length puts it)
    but of a head the client does not know: it is logged and dropped; no reconnect, nothing after it lost."""
    profile, server, start = line
    client = start()
    server.wait_for(lambda: server.logins)
    link = client._streamlink
    alives, report = [], link.on_alive
    link.on_alive = lambda text: (alives.append(text), report(text))
    alive = frame(profile.alive_head, end=profile.end)
    unknown = frame(UNKNOWN_HEAD, b"1", end=profile.end)
    sent = 0
    for _ in range(3):
        for _ in range(9):  # traffic, each frame read before the next goes out ...
            server.send(alive)
            sent += 1
            wait_until(lambda sent=sent: len(alives) >= sent, timeout=20, what="the keep-alive frame")
        server.send(unknown + alive)  # ... and the unknown frame with the next one
        sent += 1
    wait_until(lambda: len(alives) >= sent, timeout=20, what="every keep-alive frame")
    assert len(server.logins) == 1 and len(server.frames.connections) == 1
    assert client.on_error == []
    client.logger.close()
    (log,) = pathlib.Path("logs").glob("*.txt")
    assert log.read_text(encoding="utf-8").count("frame of unknown head 0x11 dropped") == 3
