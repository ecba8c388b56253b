"""StreamLink against the TCP frame server: framing, heartbeat, failures,
reconnection, server switch, close, whole-frame writes and the C++ frame sink."""

import contextlib
import gc
import os
import socket
import sys
import threading

import _sinktest
import pytest

from sim.tcpserver import FrameServer, frame
from support import free_port, wait_until
from velmora.core import framespec, streamlink
from velmora.core.streamlink import StreamLink

MSG, REPLY, OTHER = 0x31, 0x32, 0x05
ACCEPT = {bytes([MSG]), bytes([REPLY])}


def link_threads():
    """Threads of links: the only non-daemon threads besides the main one."""
    return [t for t in threading.enumerate() if not t.daemon and t is not threading.main_thread()]


class Events:
    """The link's callbacks, recording (callback, argument) in call order."""

    def __init__(self):
        self.log = []
        self.threads = {}

    def callbacks(self):
        return {name: self._recorder(name)
                for name in ("on_connected", "on_disonnected", "on_alive", "on_message", "on_error")}

    def _recorder(self, name):
        def record(arg):
            self.threads.setdefault(name, set()).add(threading.current_thread())
            self.log.append((name, arg))
        return record

    def of(self, name):
        return [arg for n, arg in self.log if n == name]

    def names(self):
        return [n for n, _ in self.log]

    def wait(self, name, count=1, timeout=5.0):
        wait_until(lambda: len(self.of(name)) >= count, timeout, f"{count} x {name}")
        return self.of(name)


@pytest.fixture
def server():
    with FrameServer() as s:
        yield s


@pytest.fixture
def make_link():
    """Builds links with recorded callbacks and small intervals; closes them afterwards."""
    made = []

    def make(server=None, *, host="127.0.0.1", port=None, handshakebuffer=None, accepthead=ACCEPT,
             alive_interval=30, reconnect_interval=0.1, **callbacks):
        events = Events()
        handlers = {**events.callbacks(), **callbacks}
        link = StreamLink(host, server.port if server else port, handshakebuffer, accepthead,
                          alive_interval, reconnect_interval, **handlers)
        made.append(link)
        return link, events

    yield make
    for link in made:
        link.close()
    wait_until(lambda: not link_threads(), what="link threads ended")


def connected(make_link, server, **kwargs):
    link, events = make_link(server, **kwargs)
    link.connect()
    events.wait("on_connected")
    return link, events, server.wait_connection()


# ---- construction -----------------------------------------------------------

def test_new_link_holds_its_arguments_and_opens_nothing():
    sent = []
    link = StreamLink("10.0.0.1", 7000, b"ka", {b"1"}, on_message=sent.append)
    assert list(vars(link)) == [
        "host", "port", "on_connected", "on_disonnected", "on_alive", "on_message", "on_error",
        "socket", "alive", "connected", "alive_interval", "reconnect_interval", "handshakebuffer",
        "accepthead", "enabled", "thread", "receive_thread", "stop_event"]
    assert (link.host, link.port, link.handshakebuffer, link.accepthead) == ("10.0.0.1", 7000, b"ka", {b"1"})
    assert link.on_message == sent.append and link.on_error is None
    assert (link.socket, link.connected, link.alive, link.enabled) == (None, False, True, True)
    assert (link.thread, link.receive_thread, link.stop_event.is_set()) == (None, None, False)
    bare = StreamLink(host="h", port=1)
    assert (bare.alive_interval, bare.reconnect_interval, bare.handshakebuffer, bare.accepthead) == (30, 5, None, [])
    assert bare.accepthead is not StreamLink("h", 1).accepthead
    assert not link_threads()
    link.close()  # never connected: closes at once
    assert (link.enabled, link.stop_event.is_set(), link.socket) == (False, True, None)
    link.connect()  # a closed link stays closed
    assert (link.thread, link.socket) == (None, None)
    with pytest.raises(OSError):
        link.send(frame(MSG))


def test_module_takes_the_frame_module_names():
    for name in ("Raw", "ServiceSpec", "QuoteSpec", "StockFeedSpec", "Server"):
        assert getattr(streamlink, name) is getattr(framespec, name)
    namespace = {}
    exec("from velmora.core.streamlink import *", namespace)
    assert "StreamLink" in namespace and "ServiceSpec" in namespace


# ---- receiving ----------------------------------------------------------------

ALIVE, STOCK_ALIVE = frame(0x13, b"x"), frame(0xA3)
STREAM = [frame(MSG, b"first"), ALIVE, frame(OTHER, b"dropped"), frame(REPLY),
          frame(MSG, b"\x00" * 300, end=b"\xff"), STOCK_ALIVE, frame(REPLY, b"last")]
DELIVERED = [f for f in STREAM if f[:1] in ACCEPT]


@pytest.mark.parametrize("chunks", [None, 1, 50, [51, 10, 300]], ids=["coalesced", "bytewise", "by-50", "mixed"])
def test_frames_are_cut_whole_and_in_order_however_they_arrive(make_link, server, chunks):
    link, events, peer = connected(make_link, server, accepthead={*ACCEPT, b"\x13"})
    peer.send(*STREAM, chunks=chunks, pause=0.002)
    events.wait("on_message", len(DELIVERED))
    assert events.of("on_message") == DELIVERED
    assert events.of("on_alive") == ["recv alive", "recv alive"]  # keep-alives never reach on_message
    assert [n for n in events.names() if n in ("on_message", "on_alive")] == [
        "on_message", "on_alive", "on_message", "on_message", "on_alive", "on_message"]
    assert events.threads["on_message"] == {link.receive_thread}


def test_a_frame_is_handed_over_once_whole(make_link, server):
    link, events, peer = connected(make_link, server)
    empty, longest = frame(MSG), frame(REPLY, b"y" * 65535)
    peer.send(empty[:50])  # a whole header is not yet a frame: it needs its end byte
    peer.send(empty[50:] + longest[:-1])
    assert events.wait("on_message") == [empty]
    peer.send(longest[-1:])
    assert events.wait("on_message", 2)[1] == longest
    two, third = frame(MSG, b"a"), frame(REPLY, b"third")
    peer.send(two, two, third[:10])  # two whole frames and the start of a third in one write
    assert events.wait("on_message", 4)[2:] == [two, two]
    peer.send(third[10:])
    assert events.wait("on_message", 5)[4] == third


def test_the_announced_length_rules_even_past_the_data(make_link, server):
    link, events, peer = connected(make_link, server)
    short = frame(MSG, b"ab", length=10)  # announces 10 body bytes, holds 2 and an end byte
    peer.send(short)
    peer.send(b"12345678", frame(REPLY))
    assert events.wait("on_message", 2) == [short + b"12345678", frame(REPLY)]


def test_connected_and_reading_before_on_connected(make_link, server):
    seen = []
    holder = {}

    def on_connected(text):
        link = holder["link"]
        seen.append((text, link.connected, link.receive_thread.is_alive(), threading.current_thread()))

    link, events = make_link(server, on_connected=on_connected)
    holder["link"] = link
    link.connect()
    wait_until(lambda: seen)
    assert seen == [("recv connected", True, True, link.thread)]
    assert link.alive and link.socket.getpeername() == server.address and not link.socket.getblocking()


# ---- callbacks that raise ---------------------------------------------------------

def test_a_raising_callback_goes_to_on_error_and_the_line_stays_up(make_link, server):
    boom = ValueError("bad frame")

    def on_message(frame_bytes):
        if frame_bytes == frame(MSG, b"bad"):
            raise boom
        events.log.append(("on_message", frame_bytes))

    link, events, peer = connected(make_link, server, on_message=on_message)
    peer.send(frame(MSG, b"bad"), frame(MSG, b"good"))
    assert events.wait("on_message") == [frame(MSG, b"good")]
    assert events.of("on_error") == [boom] and link.connected
    assert "on_disonnected" not in events.names() and len(server.connections) == 1


def test_a_raising_on_connected_is_reported_and_the_link_stays_connected(make_link, server):
    boom = RuntimeError("login frame failed")

    def on_connected(text):
        raise boom

    link, events = make_link(server, on_connected=on_connected)
    link.connect()
    assert events.wait("on_error") == [boom]
    assert link.connected and "on_disonnected" not in events.names()
    server.wait_connection().send(frame(MSG))
    events.wait("on_message")
    assert len(server.connections) == 1


def test_a_raising_on_error_never_kills_a_link_thread(make_link, server, monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    raised = []

    def on_error(error):
        raised.append(error)
        raise RuntimeError(f"on_error failed on {error!r}")

    def on_message(frame_bytes):
        raise ValueError("handler failed")

    link, events, peer = connected(make_link, server, on_message=on_message, on_error=on_error)
    peer.send(frame(MSG))
    # on_error's own error fails the line; reporting that error raises again,
    # which goes to sys.unraisablehook, and the link reconnects regardless.
    events.wait("on_connected", 2)
    assert isinstance(raised[0], ValueError) and isinstance(raised[1], RuntimeError)
    assert events.of("on_disonnected") == ["disonnected"]
    assert unraisable and all(isinstance(u.exc_value, RuntimeError) for u in unraisable)
    assert server.wait_connection(2)
    link.close()  # before the hook is restored


def test_callback_guard_and_error_handler_on_the_callers_thread(make_link):
    link, events = make_link(port=9)
    link._callback(None, 1)
    link._callback(0, 1)  # a false callback is never called
    link._callback(events._recorder("plain"), "arg")
    err = KeyError("k")

    def fail(*args):
        raise err

    link._callback(fail, 1, 2)
    assert events.log == [("plain", "arg"), ("on_error", err)]
    link.on_error = fail
    with pytest.raises(KeyError):  # on_error's own error reaches the caller
        link._callback(fail)
    with pytest.raises(KeyboardInterrupt):
        link._callback(lambda: (_ for _ in ()).throw(KeyboardInterrupt()))
    link.on_error = events._recorder("on_error")
    link.connected = True
    link._excetion_for_error(OSError("line down"))
    assert [str(a) for _, a in events.log[-2:]] == ["line down", "disonnected"]
    assert link.connected is False
    link.close()
    link._excetion_for_error(OSError("after close"))  # a closed link reports nothing
    assert "after close" not in [str(a) for _, a in events.log]


# ---- heartbeat ------------------------------------------------------------------------

KEEP_ALIVE = frame(0x13, b"API")


def test_silent_line_gets_one_keep_alive_then_expires(make_link, server):
    link, events, peer = connected(make_link, server, handshakebuffer=KEEP_ALIVE,
                                   alive_interval=0.6, reconnect_interval=0.3)
    errors = events.wait("on_error")
    assert type(errors[0]) is OSError and str(errors[0]) == "expired heartbeat'"
    assert peer.received == KEEP_ALIVE  # exactly one keep-alive per silence
    assert events.names()[:3] == ["on_connected", "on_error", "on_disonnected"]
    assert server.wait_connection(2) and events.wait("on_connected", 2)


def test_answered_keep_alives_keep_the_line_up(make_link, server):
    server.handler = lambda peer, f: peer.send(frame(0x13)) if f.raw == KEEP_ALIVE else None
    link, events, peer = connected(make_link, server, handshakebuffer=KEEP_ALIVE,
                                   alive_interval=0.3, reconnect_interval=0.15)
    peer.wait_frames(4)
    assert all(f.raw == KEEP_ALIVE for f in peer.frames)
    assert "on_error" not in events.names() and len(server.connections) == 1
    assert events.of("on_alive")[:3] == ["recv alive"] * 3
    server.silent = True  # stops answering: the line expires
    assert str(events.wait("on_error")[0]) == "expired heartbeat'"


def test_without_a_keep_alive_frame_the_line_still_expires(make_link, server):
    link, events, peer = connected(make_link, server, alive_interval=0.3, reconnect_interval=0.1)
    assert str(events.wait("on_error")[0]) == "expired heartbeat'"
    assert peer.received == b""


# ---- failures and reconnection ------------------------------------------------------

@pytest.mark.parametrize("fault, error_type, text", [
    ("drop", OSError, "connection closed by peer"),
    ("reset", ConnectionResetError, None),
])
def test_lost_line_is_reported_at_once_and_reconnects(make_link, server, fault, error_type, text):
    link, events, peer = connected(make_link, server, alive_interval=30)
    receiver = link.receive_thread
    getattr(peer, fault)()
    error = events.wait("on_error")[0]
    assert isinstance(error, error_type) and (text is None or str(error) == text)
    assert events.names()[1:3] == ["on_error", "on_disonnected"]
    events.wait("on_connected", 2)
    # the thread that met the failure reports it and makes the next attempt
    assert events.threads["on_error"] == events.threads["on_disonnected"] == {receiver}
    assert receiver in events.threads["on_connected"] and link.connected
    second = server.wait_connection(2)
    second.send(frame(MSG, b"again"))
    assert events.wait("on_message") == [frame(MSG, b"again")]


def test_refused_attempts_repeat_on_fresh_sockets_until_the_server_listens(make_link, server):
    server.refuse()
    link, events = make_link(server, reconnect_interval=0.05)
    link.connect()
    errors = events.wait("on_error", 3)
    assert all(type(e) is OSError and str(e) == "connect time out" for e in errors)
    assert events.names()[:4] == ["on_error", "on_disonnected", "on_error", "on_disonnected"]
    assert link.connected is False
    assert link_threads() == [link.thread]  # attempts follow one another on one thread
    first = link.socket
    wait_until(lambda: link.socket is not first)
    assert first.fileno() == -1  # the previous attempt's socket is closed
    server.listen()
    events.wait("on_connected")
    assert link.connected and server.wait_connection()


def test_an_attempt_without_an_answer_times_out(make_link):
    # A listener whose accept queue is full drops further handshakes unanswered.
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        address = listener.getsockname()
        fillers = []
        try:
            for _ in range(3):
                filler = socket.socket()
                filler.setblocking(False)
                filler.connect_ex(address)
                fillers.append(filler)
            link, events = make_link(port=address[1], reconnect_interval=0.3)
            link.connect()
            error = events.wait("on_error")[0]
            assert type(error) is OSError and str(error) == "connect time out"
            assert link.connected is False
            link.close()
        finally:
            for filler in fillers:
                filler.close()


@pytest.mark.parametrize("host, port, error_type", [
    ("127.0.0.1", "7000", TypeError),
    ("127.0.0.1", 70000, OverflowError),
    (None, 7000, TypeError),
])
def test_bad_address_is_reported_as_raised_and_attempts_go_on(make_link, host, port, error_type):
    link, events = make_link(host=host, port=port, reconnect_interval=0.02)
    link.connect()
    errors = events.wait("on_error", 2)
    assert all(type(e) is error_type for e in errors)


def test_host_names_are_resolved(make_link, server):
    link, events = make_link(server, host="localhost")
    link.connect()
    events.wait("on_connected")


# ---- server switch and close -----------------------------------------------------------

@pytest.mark.parametrize("from_callback", [False, True], ids=["user-thread", "on_message"])
def test_server_switch_leaves_one_connection_and_one_receive_thread(make_link, server, from_callback):
    holder = {}

    def switch(_frame=None):
        link = holder["link"]
        link.host, link.port = holder["to"].host, holder["to"].port
        link.connect()

    link, events, old_peer = connected(make_link, server, on_message=switch if from_callback else None)
    holder["link"] = link
    with FrameServer() as other:
        holder["to"] = other
        if from_callback:
            old_peer.send(frame(MSG))
        else:
            switch()
        new_peer = other.wait_connection()
        events.wait("on_connected", 2)
        old_peer.wait_closed()
        wait_until(lambda: link_threads() == [link.receive_thread], what="one receive thread")
        assert "on_error" not in events.names() and "on_disonnected" not in events.names()
        link.on_message = events._recorder("on_message")
        new_peer.send(frame(MSG, b"new"))
        assert events.wait("on_message") == [frame(MSG, b"new")]
        assert link.socket.getpeername() == other.address
        link.close()


def test_switch_from_on_disonnected_ends_the_failed_thread(make_link, server):
    holder = {}

    def switch(text):
        link = holder["link"]
        link.host, link.port = holder["to"].host, holder["to"].port
        link.connect()

    link, events, peer = connected(make_link, server, reconnect_interval=60, on_disonnected=switch)
    holder["link"] = link
    with FrameServer() as other:
        holder["to"] = other
        peer.drop()
        other.wait_connection()
        events.wait("on_connected", 2)
        # the thread that met the failure does not sit out its retry wait
        wait_until(lambda: link_threads() == [link.receive_thread], what="one receive thread")
        link.close()


def test_switch_while_retrying_stops_the_old_attempts(make_link, server):
    server.refuse()
    link, events = make_link(server, reconnect_interval=0.05)
    link.connect()
    events.wait("on_error", 2)
    with FrameServer() as other:
        link.port = other.port
        link.connect()
        events.wait("on_connected")
        errors_then = len(events.of("on_error"))
        server.listen()  # the old address answers again: nobody may connect to it now
        other.wait_connection()
        link.close()
    assert server.connections == [] and len(events.of("on_error")) == errors_then


@pytest.mark.parametrize("closer", ["on_connected", "on_message", "on_error"])
def test_close_from_a_callback_on_a_link_thread(make_link, server, closer):
    holder = {}

    def close(arg):
        holder["link"].close()
        holder["returned"] = True

    link, events = make_link(server, **{closer: close})
    holder["link"] = link
    link.connect()
    peer = server.wait_connection()
    peer.send(frame(MSG))
    peer.drop()
    wait_until(lambda: holder.get("returned"), what="close returned on the link thread")
    wait_until(lambda: not link_threads(), what="link threads ended")
    assert not link.enabled and link.stop_event.is_set() and len(server.connections) == 1


def test_close_from_a_callback_ends_delivery_of_the_batch(make_link, server):
    holder = {}

    def on_message(frame_bytes):
        events.log.append(("on_message", frame_bytes))
        holder["link"].close()

    link, events, peer = connected(make_link, server, on_message=on_message)
    holder["link"] = link
    peer.send(frame(MSG, b"first"), frame(MSG, b"second"), ALIVE)  # one read, one batch
    wait_until(lambda: not link_threads(), what="link threads ended")
    assert events.of("on_message") == [frame(MSG, b"first")] and events.of("on_alive") == []


class StartHook(threading.Thread):
    """A Thread that, started from another StartHook thread (the link's connect
    thread, the first one made once this class is in place), first runs `hook`
    there, once: a link leaves the GIL while it starts its receive thread."""

    hook = None

    def start(self):
        hook = StartHook.hook
        if hook and isinstance(threading.current_thread(), StartHook):
            StartHook.hook = None
            hook()
        super().start()


@pytest.mark.parametrize("intruder", ["close", "switch"])
def test_close_or_switch_while_the_receive_thread_starts(make_link, server, monkeypatch, intruder):
    link, events = make_link(server)
    at_start, switched = threading.Event(), threading.Event()

    def hold_receive_thread():
        at_start.set()
        if intruder == "close":
            wait_until(lambda: not link.enabled, what="close began")
        else:
            assert switched.wait(5)

    monkeypatch.setattr(StartHook, "hook", hold_receive_thread)
    monkeypatch.setattr(threading, "Thread", StartHook)
    link.connect()
    assert at_start.wait(5)
    if intruder == "close":
        link.close()
        assert not link_threads() and events.log == []  # the attempt discarded itself
        return
    with FrameServer() as other:
        link.host, link.port = other.host, other.port
        link.connect()
        switched.set()
        other.wait_connection()
        events.wait("on_connected")
        wait_until(lambda: link_threads() == [link.receive_thread], what="one receive thread")
        assert events.log == [("on_connected", "recv connected")]
        assert link.socket.getpeername() == other.address
        link.close()


def test_close_from_on_connected_before_connect_has_returned(run_python):
    # Thread.start() returns to connect() only after the connect thread has
    # run on, connected and closed the link from on_connected: that thread
    # must still know itself as the link's own and not wait for itself.
    code = """
import threading
from sim.tcpserver import FrameServer
from velmora.core.streamlink import StreamLink
closing = threading.Event()

class LateReturn(threading.Thread):
    def start(self):
        super().start()
        if threading.current_thread() is threading.main_thread():
            closing.wait(5)

server = FrameServer()
def on_connected(text):
    closing.set()
    link.close()
    print("closed", flush=True)
link = StreamLink(server.host, server.port, on_connected=on_connected)
threading.Thread = LateReturn
link.connect()
link.close()
print("done", flush=True)
server.close()
"""
    assert run_python(code, timeout=30).stdout.split() == ["closed", "done"]


def socket_fds():
    fds = {}
    for fd in os.listdir("/proc/self/fd"):
        try:
            fds[fd] = os.readlink(f"/proc/self/fd/{fd}")
        except OSError:
            pass
    return sorted(t for t in fds.values() if t.startswith(("socket:", "anon_inode:")))


def test_close_leaves_no_thread_and_no_descriptor():
    gc.collect()
    before = socket_fds()
    with FrameServer() as server:
        events = Events()
        link = StreamLink(server.host, server.port, None, ACCEPT, **events.callbacks())
        link.connect()
        peer = server.wait_connection()
        peer.send(frame(MSG))
        events.wait("on_message")
        link.close()
        assert not link_threads() and link.socket.fileno() == -1
        # Not left to the collector: a closed link that is still referenced holds no descriptor.
        assert [fd for fd in socket_fds() if "eventfd" in fd] == [fd for fd in before if "eventfd" in fd]
        peer.wait_closed()
        link.close()  # again: nothing to do
    del link, events
    gc.collect()
    assert socket_fds() == before


# ---- the end of a line: what was written reaches the peer -------------------------

WRITTEN = 2000  # frames written just before the close, each answered by the server


def answering_server():
    """A server that answers every frame, so that answers lie unread on the link's side when it closes."""
    return FrameServer(handler=lambda peer, received: peer.send(frame(REPLY, received.body)))


@pytest.mark.parametrize("closer", ["caller", "on_message"])
def test_every_frame_written_before_close_reaches_the_peer(make_link, closer):
    """A close used to reset the connection while answers were unread, and the kernel dropped the frames it had
    not sent yet. From a callback (the link's own thread) the line is ended as well, without waiting there."""
    def write_and_close(_answer=None):
        if holder["written"]:
            return
        holder["written"] = True
        for n in range(WRITTEN):
            link.send(frame(MSG, b"%06d" % n))
        link.close()

    holder = {"written": False}
    with answering_server() as server:
        on_message = write_and_close if closer == "on_message" else None
        link, events, peer = connected(make_link, server, on_message=on_message)
        if closer == "on_message":
            link.send(frame(MSG, b"start"))  # its answer starts the writes on the receive thread
        else:
            write_and_close()
        peer.wait_closed(timeout=30)
        sent = [f.body for f in peer.frames if f.body != b"start"]
        assert sent == [b"%06d" % n for n in range(WRITTEN)]


@pytest.mark.parametrize("talks", [False, True], ids=["silent", "talking"])
def test_a_peer_that_never_closes_holds_close_for_a_bounded_time(make_link, talks):
    """Our side is shut after the last frame, then the line waits for the peer's end only so long: a close
    returns although this peer neither closes nor reads (and, talking, never stops sending)."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        link, events = make_link(port=listener.getsockname()[1])
        link.connect()
        events.wait("on_connected")
        conn, _ = listener.accept()
        stop = threading.Event()
        talker = threading.Thread(target=keep_sending, args=(conn, stop), daemon=True)
        if talks:
            talker.start()
        with conn:
            frames = [frame(MSG, b"%04d" % n) for n in range(50)]
            for f in frames:
                link.send(f)
            closing = threading.Thread(target=link.close, daemon=True)
            closing.start()
            closing.join(30)  # a bound, should the close wait for the peer for ever
            assert not closing.is_alive(), "close is still waiting for the peer"
            stop.set()
            if talks:
                talker.join(10)
            received = read_until_end(conn)
        assert received.startswith(b"".join(frames))
        if not talks:  # nothing left unread on the link's side: it ends with a plain end of stream
            assert received == b"".join(frames)


FLOOD = 32 * 1024 * 1024  # more than the kernel buffers on both sides hold: it goes through only if read


@pytest.mark.parametrize("cut", [False, True], ids=["in-order", "cut"])
def test_only_a_line_ending_in_order_reads_what_the_peer_sends_after_our_end(make_link, cut):
    """A line that ends in order reads (and drops) what its peer still sends, until the peer closes; a line cut
    at close reads nothing more, and the peer's writes fail however long it goes on."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        link, events = make_link(port=listener.getsockname()[1])
        if cut:
            link._cut_line_on_close()
        link.connect()
        events.wait("on_connected")
        conn, _ = listener.accept()
        with conn:
            closing = threading.Thread(target=link.close, daemon=True)
            closing.start()
            conn.settimeout(10)
            assert conn.recv(1) == b""  # our end of the stream
            try:
                conn.sendall(b"x" * FLOOD)
                taken = True
            except (ConnectionResetError, BrokenPipeError):
                taken = False
            with contextlib.suppress(OSError):  # a reset line has no end left to send
                conn.shutdown(socket.SHUT_WR)  # the peer's end, which the line ending in order waits for
            closing.join(30)
            assert not closing.is_alive(), "close is still waiting for the peer"
        assert taken is not cut


def keep_sending(conn, stop):
    with contextlib.suppress(OSError):
        while not stop.is_set():
            conn.sendall(frame(OTHER, b"x" * 4000))


def read_until_end(conn):
    """What the peer reads up to the end of the stream (or the reset that follows the data)."""
    conn.settimeout(10)
    received = b""
    with contextlib.suppress(ConnectionResetError):
        while chunk := conn.recv(65536):
            received += chunk
    return received


@pytest.fixture(params=[True, False], ids=["collector-on", "collector-off"])
def users_collector(request):
    """The collector as the user set it; put back as it was afterwards."""
    was_on = gc.isenabled()
    gc.enable() if request.param else gc.disable()
    yield request.param
    gc.enable() if was_on else gc.disable()


def test_the_users_collector_is_as_they_left_it_after_every_connect_and_reconnect(make_link, server,
                                                                                  users_collector):
    # A connect notes the script's frame with the collector off.
    link, events, peer = connected(make_link, server)
    assert gc.isenabled() is users_collector
    peer.drop()
    events.wait("on_connected", 2)
    assert gc.isenabled() is users_collector
    link.connect()  # again, from the user's thread
    events.wait("on_connected", 3)
    assert gc.isenabled() is users_collector


def test_close_cuts_the_reconnect_wait_short(make_link, server):
    server.refuse()
    link, events = make_link(server, reconnect_interval=60)
    link.connect()
    events.wait("on_error")
    closer = threading.Thread(target=link.close)
    closer.start()
    closer.join(20)  # far below the 60 s wait
    assert not closer.is_alive() and not link_threads()
    assert len(events.of("on_error")) == 1  # no attempt after close


# ---- writes -----------------------------------------------------------------------------

def test_small_frames_leave_at_once_on_every_connection(make_link, server):
    """Order and quote frames are small and waited for: no write waits for the acknowledgement of the one
    before it (Nagle's algorithm is off), on a reconnection's fresh socket too."""
    link, events, peer = connected(make_link, server)
    for connection in (1, 2):
        with socket.socket(fileno=os.dup(link.socket.fileno())) as view:
            assert view.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY) != 0
        if connection == 1:
            peer.drop()
            events.wait("on_connected", 2)


@pytest.mark.parametrize("handler_writes", [True, False], ids=["handler writes", "handler writes nothing"])
def test_a_new_line_is_its_connected_handlers_first(make_link, server, handler_writes):
    """Other writers wait until the connected handler has written its first frame (a client's login) or
    returned, on every connection."""
    go_on = threading.Event()

    def on_connected(text):
        go_on.wait(5)
        if handler_writes:
            link.send(frame(MSG, b"login"))

    link, events = make_link(server, on_connected=on_connected, reconnect_interval=2)
    link.connect()
    for connection in (1, 2):
        peer = server.wait_connection(connection)
        wait_until(lambda: link.connected)
        writer = threading.Thread(target=link.send, args=(frame(REPLY, b"user"),))
        writer.start()
        writer.join(0.2)  # a chance to overtake the handler
        go_on.set()
        writer.join(5)
        bodies = [f.body for f in peer.wait_frames(2 if handler_writes else 1)]
        assert bodies == ([b"login", b"user"] if handler_writes else [b"user"])
        go_on.clear()
        peer.drop()


def test_frames_from_many_writers_never_interleave(make_link, server):
    link, events, peer = connected(make_link, server)
    writers, per_writer = 6, 20

    def write(n):
        for i in range(per_writer):
            body = bytes([n]) * (1000 + 3000 * (i % 20))
            (link.send if n % 2 else link.socket.sendall)(frame(MSG, body))

    threads = [threading.Thread(target=write, args=(n,)) for n in range(writers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    frames = peer.wait_frames(writers * per_writer, timeout=20)
    assert all(len(set(f.body)) == 1 and f.end == b"\n" for f in frames)
    assert sorted(f.body[0] for f in frames) == sorted(n for n in range(writers) for _ in range(per_writer))


def test_a_write_that_cannot_finish_fails_the_connection(make_link):
    with socket.socket() as listener:  # accepts and never reads
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        link, events = make_link(port=listener.getsockname()[1], reconnect_interval=0.2)
        link.connect()
        events.wait("on_connected")
        conn, _ = listener.accept()
        with conn:
            with pytest.raises(TimeoutError):
                for _ in range(2000):
                    link.socket.sendall(frame(MSG, b"z" * 65535))
            # The peer is still open: only the failed write can end the line.
            error = events.wait("on_error")[0]
        assert isinstance(error, TimeoutError)
        assert events.names()[1:3] == ["on_error", "on_disonnected"]
        with pytest.raises(OSError):
            link.send(frame(MSG))  # the failed connection takes no more frames
        link.close()


# ---- the C++ frame sink -------------------------------------------------------------

def test_sink_receives_accepted_frames_without_the_gil(make_link, server):
    link, events = make_link(server)
    sink = _sinktest.new_sink()
    link._set_frame_sink(sink, link.on_message)
    link.connect()
    peer = server.wait_connection()
    peer.send(*STREAM, chunks=[60, 1, 400])
    events.wait("on_alive", 2)
    wait_until(lambda: _sinktest.stats(sink)["count"] == len(DELIVERED))
    stats = _sinktest.stats(sink)
    assert stats["frames"] == DELIVERED and stats["calls_with_gil"] == 0
    assert events.of("on_message") == []  # no Python call per frame
    link.on_message = link.on_message  # the same object: the sink stays
    peer.send(frame(MSG, b"sunk"))
    wait_until(lambda: _sinktest.stats(sink)["count"] == len(DELIVERED) + 1)
    link.on_message = events._recorder("on_message")  # another handler: Python delivery resumes
    peer.send(frame(MSG, b"python"))
    assert events.wait("on_message") == [frame(MSG, b"python")]
    assert _sinktest.stats(sink)["count"] == len(DELIVERED) + 1


def test_sink_needs_the_links_own_handler_and_a_sink_capsule(make_link):
    link, events = make_link(port=9)
    with pytest.raises(ValueError):
        link._set_frame_sink(_sinktest.new_sink(), events._recorder("on_message"))
    with pytest.raises(TypeError):
        link._set_frame_sink(object(), link.on_message)


# ---- the interpreter and link threads -----------------------------------------------------

CHILD_PRELUDE = """
import threading, time
from sim.tcpserver import FrameServer, frame
from velmora.core.streamlink import StreamLink
server = FrameServer()
connected = threading.Event()
link = StreamLink(server.host, server.port, None, {b"1"}, on_connected=lambda _: connected.set(),
                  on_message=lambda _: link.close())
link.connect()
connected.wait(10)
"""


def test_interpreter_waits_for_live_link_threads(run_python):
    # After the main thread ends, a daemon thread shows the process still
    # alive, then has the server send a frame whose handler closes the link.
    code = CHILD_PRELUDE + """
def after_main():
    threading.main_thread().join()
    print("main ended", flush=True)
    time.sleep(0.3)  # a process without live link threads would be gone by now
    print("still running", flush=True)
    server.wait_connection().send(frame(b"1"))
threading.Thread(target=after_main, daemon=True).start()
"""
    out = run_python(code, timeout=60).stdout.split()
    assert out == ["main", "ended", "still", "running"]


def test_a_script_exits_once_its_links_are_closed(run_python):
    code = CHILD_PRELUDE + f"""
retrying = StreamLink("127.0.0.1", {free_port()}, reconnect_interval=60,
                      on_error=lambda e: print("refused", flush=True))
retrying.connect()
time.sleep(0.2)
link.close()
retrying.close()
print("done")
"""
    assert run_python(code, timeout=30).stdout.split()[-1] == "done"


def test_a_daemon_thread_may_close_the_last_link_at_exit(run_python):
    # The interpreter starts finalizing as soon as the link threads end; the
    # daemon thread inside close() must come out of it cleanly.
    code = CHILD_PRELUDE + """
def after_main():
    threading.main_thread().join()
    link.close()
    print("closed", flush=True)
threading.Thread(target=after_main, daemon=True).start()
"""
    for _ in range(3):
        result = run_python(code, timeout=60, check=False)
        assert result.returncode == 0, result.stderr
