"""A logout may run while other threads are inside any client operation (a callback may call it, and
nothing makes a call wait for it). Such a call answers as a client that is not enabled does, or with
one of its usual answers when it finished first; it never raises and never answers with an internal
error text. Against the whole simulated broker."""

import functools
import itertools
import sys
import threading
from datetime import datetime, timedelta

import pytest

import velmora.velmora as vm
from facade.support import CLIENTS, USER, FakeClient, RecordingLogger
from sim import farquote as far
from sim.broker import CHART_TOKEN, FOREIGN, PASSWORD, PRODUCT, USERID, Broker
from sim.homeorder import HEAD_CONNECTED, service_frame
from sim.httpserver import Reply
from sim.stockquote import DATA06
from sim.webapi import WebApi
from support import wait_until
from velmora.core.error import Error
from velmora.trade.farrecs import FOrderObject, FReplaceObject
from velmora.trade.homerecs import DOrderObject, DReplaceObject

ACCOUNT = "1234567"
DISABLED = (False, Error.MSG011)  # what every client answers when it is not enabled
STREAM_CLIENTS = ("homefeed", "farfeed", "stockfeed", "homedesk", "fardesk")
EXCHANGE, SYMBOL, YM = FOREIGN.split(":")
BAR_END = datetime(2025, 6, 2, 13, 45)

HOME_ORDER = DOrderObject(actno=ACCOUNT, productid=PRODUCT, bs="B", ordertype="L", price=1, orderqty=1,
                          ordercondition="R", opencloseflag="0", homedesk="N")
FAR_ORDER = FOrderObject(actno=ACCOUNT, exchange=EXCHANGE, symbol=SYMBOL, maturitymonthyear=YM, putorcall="F",
                         bs="B", ordertype="L", price=1, orderqty=1, ordercondition="R", opencloseflag="0",
                         homedesk="N")
FAR_CONTRACT = dict(exchange=EXCHANGE, symbol=SYMBOL, ym=YM, cp="F", strike="")

# Every client operation that needs a live session: (name, call on the facade).
OPERATIONS = [
    ("homedesk.order", lambda v: v.homedesk.order(HOME_ORDER)),
    ("homedesk.replace_order",
     lambda v: v.homedesk.replace_order(DReplaceObject(actno=ACCOUNT, orderno="X0001", replacetype="4"))),
    ("homedesk.query_reply", lambda v: v.homedesk.query_reply(ACCOUNT, 10, "", "", "", "")),
    ("homedesk.query_match", lambda v: v.homedesk.query_match(ACCOUNT, 10, "", "", "", "")),
    ("fardesk.order", lambda v: v.fardesk.order(FAR_ORDER)),
    ("fardesk.replace_order",
     lambda v: v.fardesk.replace_order(FReplaceObject(actno=ACCOUNT, orderno="X0001", replacetype="4"))),
    ("fardesk.query_reply", lambda v: v.fardesk.query_reply(ACCOUNT, 10, "", "", "", "")),
    ("fardesk.query_match", lambda v: v.fardesk.query_match(ACCOUNT, 10, "", "", "", "")),
    ("homefeed.subscribe_trade_bid_offer", lambda v: v.homefeed.subscribe_trade_bid_offer(PRODUCT)),
    ("homefeed.unsubscribe_trade_bid_offer", lambda v: v.homefeed.unsubscribe_trade_bid_offer(PRODUCT)),
    ("homefeed.subscribe_high_low", lambda v: v.homefeed.subscribe_high_low(PRODUCT)),
    ("homefeed.query_tick_data_trade", lambda v: v.homefeed.query_tick_data_trade(PRODUCT)),
    ("homefeed.query_tick_data_bid_offer", lambda v: v.homefeed.query_tick_data_bid_offer(PRODUCT)),
    ("homefeed.get_history_bardata",
     lambda v: v.homefeed.get_history_bardata("D", BAR_END - timedelta(days=5), BAR_END, "1", PRODUCT, 10)),
    ("farfeed.subscribe", lambda v: v.farfeed.subscribe(**FAR_CONTRACT)),
    ("farfeed.unsubscribe", lambda v: v.farfeed.unsubscribe(**FAR_CONTRACT)),
    ("farfeed.query_tick_data_trade", lambda v: v.farfeed.query_tick_data_trade(**FAR_CONTRACT)),
    ("farfeed.get_history_bardata",
     lambda v: v.farfeed.get_history_bardata("D", BAR_END - timedelta(days=5), BAR_END, "1", EXCHANGE, SYMBOL,
                                             YM, "F", "", 10)),
    ("stockfeed.sub_stock", lambda v: v.stockfeed.sub_stock("2330")),
    ("stockfeed.unsub_stock", lambda v: v.stockfeed.unsub_stock("2330")),
    ("stockfeed.sub_index", lambda v: v.stockfeed.sub_index("IX0001")),
    ("stockfeed.query_tick_data", lambda v: v.stockfeed.query_tick_data("2330")),
    ("homebook.get_position", lambda v: v.homebook.get_position(ACCOUNT)),
    ("homebook.get_margin", lambda v: v.homebook.get_margin(ACCOUNT, "TWD")),
    ("farbook.get_position", lambda v: v.farbook.get_position(ACCOUNT)),
    ("farbook.get_margin", lambda v: v.farbook.get_margin(ACCOUNT)),
]


def answer(result):
    """(ok, text) of any operation's result: a pair, an order response or a query response."""
    if isinstance(result, tuple):
        return result
    if hasattr(result, "issend"):
        return result.issend, result.errormsg
    return result.ok, result.error


# What a call may answer while a session ends and the next one begins, besides a success: the refusal of a
# client that is not enabled, a line that is down or not yet logged in, a used-up budget, the answers a
# snapshot query gets without its reply, and the replacement's own refusal.
USUAL_REFUSALS = {Error.MSG011, Error.MSG012, Error.MSG013, Error.MSG014, "timeout", "查無資料",
                  "委託單不存在"}  # the order the replacement names is none of the book's
LOGIN_ANSWERS = [vm.LoginResponse(True, ""), vm.LoginResponse(False, "已經登入"),
                 vm.LoginResponse(False, "登入期間已登出")]


def line_servers(broker):
    return (broker.homequote, broker.farquote, broker.stockquote, broker.homeorder, broker.farorder)


class Session:
    """A facade on the simulated broker; `login()` logs in and waits for every stream line to log in. Each login
    is a user of its own unless it asks for the same user again, so the servers can tell a frame of an ended
    session on a later line (`crossed`)."""

    def __init__(self, broker):
        self.broker = broker
        self.velmora = vm.Velmora()
        self.errors = []  # what the facade's on_error heard, from every client
        self.velmora.on_error = self.errors.append
        self.users = (f"U{n:09d}" for n in itertools.count(1))
        self.userid = None  # whom the last login's reply named
        for server in line_servers(broker):
            server.userid = ""

    def login(self, same_user=False, ca_password=""):
        connected = {name: threading.Event() for name in STREAM_CLIENTS}
        for name, event in connected.items():
            getattr(self.velmora, name).on_connected = event.set
        self.broker.webapi.userids = itertools.chain([self.userid] if same_user else [], self.users)
        result = self.velmora.login(self.broker.url, USERID, PASSWORD, "", ca_password)
        assert result == vm.LoginResponse(True, "")
        self.userid = self.velmora._usersettings.userid
        assert all(event.wait(20) for event in connected.values())
        for name in STREAM_CLIENTS:
            wait_until(lambda name=name: getattr(self.velmora, name)._streamlink.connected, timeout=20)
            getattr(self.velmora, name).on_connected = None
        for name in ("homefeed", "farfeed", "stockfeed"):  # a query that lost its reply to a logout ends soon
            getattr(self.velmora, name).timeoutinterval = 2


@pytest.fixture
def session(in_tmp_cwd):
    with Broker() as broker:
        session = Session(broker)
        try:
            yield session
        finally:
            session.velmora.logout()


# Words of the errors a call racing a logout used to let through (a cleared setting read, a write to a closed
# line, a frame built from no user id), never part of a client's own answers.
INTERNAL_WORDS = ("NoneType", "has no attribute", "Errno", "型別不符")


def internal_texts(texts):
    """The texts that carry an error's own words rather than one of the clients' answers."""
    return [t for t in texts if any(word in t for word in INTERNAL_WORDS)]


def usual(result):
    """Whether an operation's (ok, text) is a success or one of its usual refusals."""
    ok, text = result
    return ok or text in USUAL_REFUSALS


class LogoutAtBeginLine:
    """A client log that logs the session out when the next call writes its first line: the call has
    passed its permission check and finds its client closed from then on."""

    def __init__(self, velmora):
        self.velmora, self.armed = velmora, True

    def log(self, line):
        if self.armed:
            self.armed = False
            self.velmora.logout()

    def close(self):
        pass


@pytest.mark.parametrize("name, call", OPERATIONS, ids=[name for name, _ in OPERATIONS])
def test_a_logout_inside_a_call_gets_the_disabled_answer(session, name, call):
    session.login()
    client = getattr(session.velmora, name.split(".")[0])
    client.logger = LogoutAtBeginLine(session.velmora)

    assert answer(call(session.velmora)) == DISABLED
    assert not client.logger.armed, "the call wrote no line"
    assert session.velmora.login_status_flag is False
    assert internal_texts(session.errors) == []


@pytest.mark.parametrize("name", STREAM_CLIENTS)
def test_a_line_handler_that_runs_as_the_logout_closes_its_client_reports_nothing(session, name):
    """A link thread may be inside a handler while a logout on another thread (a callback of another line)
    closes the client, which then holds no settings and no line: the handler's late work is dropped."""
    session.login()
    client = getattr(session.velmora, name)
    session.velmora.logout()

    client._streamlink_on_connected("connected")  # logs the line in with the user id of the settings
    if name.endswith("desk"):  # the server's welcome: the desk asks for the reports of every account
        client._streamlink_on_message(service_frame(HEAD_CONNECTED, seq="00001", encode="0"))
    assert session.errors == []


@pytest.mark.parametrize("desk, order", [("homedesk", HOME_ORDER), ("fardesk", FAR_ORDER)])
def test_a_reply_that_arrives_as_the_logout_closes_its_desk_is_dropped(session, desk, order):
    """A reply being delivered while a logout from another line's callback closes the desk finds no
    accounts to tell the user's from: it is dropped, not reported as an error."""
    session.login()
    client, server = getattr(session.velmora, desk), getattr(session.broker, desk.replace("desk", "order"))
    assert client.order(order).issend
    request = server.wait_order()
    session.velmora.logout()
    late = []
    server.send = late.append  # the server's next reply, kept for the desk's receive thread to deliver
    server.reply(request, orderstatus="改量成功")
    client.on_reply = lambda reply: session.errors.append(f"delivered {reply}")

    client._streamlink_on_message(late[0])
    assert session.errors == []


class SettingsReadingClient(FakeClient):
    """A recording client that reads its settings when started and drops them when closed, as the clients do.
    `pause_close`, when set, holds the close of the client it names until released."""

    on_start = None
    pause_close = None

    def start(self):
        super().start()
        if self.on_start:
            self.on_start()
        self._usersettings.userid  # noqa: B018 - what a start reads first

    def close(self):
        super().close()
        self._usersettings = None
        if self.pause_close and self.pause_close[0] == self.name:
            _, reached, release = self.pause_close
            reached.set()
            release.wait(30)


@pytest.mark.parametrize("logout_done", [True, False], ids=["logout done", "logout under way"])
def test_a_logout_while_login_starts_the_clients_gets_the_logged_out_answer(in_tmp_cwd, monkeypatch, logout_done):
    """The first client's start hands the logout to a thread (as a link callback would), which has closed
    the clients the login starts next when the login goes on: either finished, or still closing the rest."""
    monkeypatch.setattr(vm, "BackgroundLogger", RecordingLogger)
    reached, release = threading.Event(), threading.Event()
    for attribute, class_name in CLIENTS:
        monkeypatch.setattr(vm, class_name, type(class_name, (SettingsReadingClient,), {"name": attribute}))
    monkeypatch.setattr(SettingsReadingClient, "pause_close", None if logout_done else ("homefeed", reached, release))
    velmora, errors = vm.Velmora(), []
    velmora.on_error = errors.append
    logging_out = threading.Thread(target=velmora.logout)

    def log_out_from_a_thread():
        velmora.homedesk.on_start = None
        logging_out.start()
        logging_out.join() if logout_done else reached.wait(30)

    velmora.homedesk.on_start = log_out_from_a_thread
    with WebApi() as api:
        try:
            result = velmora.login(api.url, USER, "pw", "", "")
        finally:
            release.set()
            logging_out.join(30)

    assert result == vm.LoginResponse(False, "登入期間已登出")
    assert errors == ["login -登入期間已登出"]
    assert velmora.login_status_flag is False and velmora._usersettings is None


@pytest.fixture
def fast_switching():
    """Threads switch as often as the interpreter allows, so each race window is hit within few rounds."""
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(before)


ROUNDS = 30
MOST_CALLS = 400  # per thread and round: a bound, should a round not end


class Once:
    """Runs `action` at its first call only, from whichever thread calls first; `done` is set after it."""

    def __init__(self, action):
        self.action, self.done, self._taken, self._lock = action, threading.Event(), False, threading.Lock()

    def __call__(self, *args):
        with self._lock:
            taken, self._taken = self._taken, True
        if not taken:
            self.action()
            self.done.set()


@pytest.mark.timeout(600)  # bounded rounds of many calls: generous for a slow build
def test_a_logout_from_a_callback_while_threads_call_every_operation(session, fast_switching):
    velmora = session.velmora
    answers, raised = [], []  # (operation, its (ok, text) or the LoginResponse), (operation, exception)
    lock = threading.Lock()

    def record(name, call):
        try:
            result = call()
        except BaseException as error:  # noqa: BLE001 - any exception is the fault
            with lock:
                raised.append((name, repr(error)))
            return None
        with lock:
            answers.append((name, result if name == "login" else answer(result)))
        return result

    def worker(operations, round_done):
        for i in range(MOST_CALLS):
            if round_done.is_set():
                break
            name, call = operations[i % len(operations)]
            record(name, functools.partial(call, velmora))

    def log_in_again(logging_out, round_done):
        """Logs in again as soon as the logout lets it; the new session's first order line then logs it out
        from its on_connected, while the login is still starting the other clients."""
        logging_out.wait(30)
        velmora.homedesk.on_connected = Once(velmora.logout)
        login = functools.partial(velmora.login, session.broker.url, USERID, PASSWORD, "", "")
        for _ in range(10000):  # refused as a second login until the logout has ended the session
            if record("login", login) != vm.LoginResponse(False, "已經登入"):
                break
        velmora.homedesk.on_connected.done.wait(30)
        round_done.set()

    for round_number in range(ROUNDS):
        session.login()
        logging_out, round_done = threading.Event(), threading.Event()
        # Each thread starts at another operation, so that every one of them is under way somewhere.
        threads = [threading.Thread(target=worker, args=(OPERATIONS[k:] + OPERATIONS[:k], round_done))
                   for k in range(round_number % 3, len(OPERATIONS), 3)]
        threads.append(threading.Thread(target=log_in_again, args=(logging_out, round_done)))
        made_before = len(answers)
        for thread in threads:
            thread.start()
        # Once every operation is under way, the next order reply ends the session on the order line's thread.
        wait_until(lambda made_before=made_before: len(answers) >= made_before + 2 * len(OPERATIONS), timeout=60)
        velmora.homedesk.on_reply = Once(functools.partial(log_out, velmora, logging_out))
        for thread in threads:
            thread.join(120)
            assert not thread.is_alive()
        velmora.homedesk.on_reply = velmora.homedesk.on_connected = None
        velmora.logout()

    assert raised == []
    calls = [(name, result) for name, result in answers if name != "login"]
    assert [(name, result) for name, result in calls if not usual(result)] == []
    assert internal_texts(str(text) for _, (ok, text) in calls) == []
    # No frame of an ended session reached a later session's line.
    assert [server.crossed for server in line_servers(session.broker)] == [[]] * 5
    logins = [result for name, result in answers if name == "login"]
    assert [result for result in logins if result not in LOGIN_ANSWERS] == []
    assert internal_texts(session.errors) == []
    # The race was run: calls were refused because the session had ended under them, and logins ran (not only
    # refused as second ones) while the new session's first line logged it out.
    assert any(result == DISABLED for _, result in answers)
    assert any(result != vm.LoginResponse(False, "已經登入") for result in logins)


def log_out(velmora, logging_out):
    logging_out.set()
    velmora.logout()


# --- Sessions never cross: a call let in under one session and held up meanwhile, while the session ends and the
# next one begins (as the same user or as another), answers as a client that is not enabled, and nothing of it
# reaches the next session's line.

SAME_OR_ANOTHER_USER = pytest.mark.parametrize("same_user", [True, False], ids=["same user", "another user"])


class Call(threading.Thread):
    """A call on a thread of its own."""

    def __init__(self, call):
        super().__init__(daemon=True)
        self._call, self.answer = call, None
        self.start()

    def run(self):
        self.answer = self._call()

    def result(self, timeout=30):
        """The call's answer, once it has returned (a bound, should it never return)."""
        self.join(timeout)
        assert not self.is_alive(), "the call is still waiting"
        return self.answer


class Hold:
    """Holds the threads that reach it until released."""

    def __init__(self):
        self.reached, self.released = threading.Event(), threading.Event()

    def __call__(self):
        self.reached.set()
        self.released.wait(30)


class HeldBudget(Hold):
    """A desk's request budget that holds the order there, past its admission (as its budget trace does when the
    standard output it goes to blocks)."""

    def check_count_by_minute(self):
        self()
        return True


class HeldWebLink(Hold):
    """A client's web link whose exchanges wait to be released, then go out through the link it stands for."""

    def __init__(self, link):
        super().__init__()
        self.link = link

    def __getattr__(self, name):
        exchange = getattr(self.link, name)
        if name not in ("query", "post", "get"):
            return exchange

        def held(*args):
            self()
            return exchange(*args)
        return held


def relogin(session, same_user):
    session.velmora.logout()
    session.login(same_user=same_user)


@SAME_OR_ANOTHER_USER
@pytest.mark.parametrize("desk, order", [("homedesk", HOME_ORDER), ("fardesk", FAR_ORDER)])
def test_an_order_held_past_its_admission_never_goes_out_in_the_next_session(session, desk, order, same_user):
    session.login()
    client, server = getattr(session.velmora, desk), getattr(session.broker, desk.replace("desk", "order"))
    client._limmiter = budget = HeldBudget()
    ordering = Call(lambda: client.order(order))
    assert budget.reached.wait(10)

    relogin(session, same_user)
    budget.released.set()
    response = ordering.result()
    assert (response.issend, response.errorcode, response.errormsg) == (False, "MSG011", Error.MSG011)
    assert client.order(order).issend  # the new session's own orders go
    server.wait_order()
    assert [o["loginid"] for o in server.orders] == [session.userid] and server.crossed == []


FAR_CONTRACT_KEY = tuple(FAR_CONTRACT.values())
# A quote query of each feed, and how its server holds the reply to the first one of its kind.
HELD_QUERIES = {
    "homefeed": (lambda v: v.homefeed.query_tick_data_trade(PRODUCT),
                 lambda broker: broker.homequote.answer("20", PRODUCT, delay=30)),
    "farfeed": (lambda v: v.farfeed.query_tick_data_trade(**FAR_CONTRACT),
                lambda broker: broker.farquote.answer(far.Contract(*FAR_CONTRACT_KEY), lost=True)),
    "stockfeed": (lambda v: v.stockfeed.query_tick_data("2330"),
                  lambda broker: broker.stockquote.answer(DATA06, "2330", delay=30)),
}


def held_first_query(session, feed):
    """Starts the feed's first query, whose reply the server holds; returns the call once its request is out."""
    query, hold = HELD_QUERIES[feed]
    server = getattr(session.broker, feed.replace("feed", "quote"))
    hold(session.broker)
    first = Call(lambda: query(session.velmora))
    server.wait_for(lambda: server.queries)
    return first


@pytest.mark.parametrize("feed", HELD_QUERIES)
def test_a_query_waiting_for_its_reply_is_answered_by_the_logout(session, feed):
    session.login()
    getattr(session.velmora, feed).timeoutinterval = 600
    waiting = held_first_query(session, feed)

    session.velmora.logout()
    assert answer(waiting.result(timeout=20)) == DISABLED


@SAME_OR_ANOTHER_USER
@pytest.mark.parametrize("feed", HELD_QUERIES)
def test_a_query_waiting_for_its_turn_never_goes_out_in_the_next_session(session, feed, same_user):
    session.login()
    client, server = getattr(session.velmora, feed), getattr(session.broker, feed.replace("feed", "quote"))
    client.timeoutinterval = 8  # the first query's own wait, should the logout not end it
    first = held_first_query(session, feed)
    lines = RecordingLines(client)
    second = Call(lambda: HELD_QUERIES[feed][0](session.velmora))
    wait_until(lambda: lines.lines, timeout=10)  # its begin line: let in, and waiting for the first query's turn

    relogin(session, same_user)
    assert answer(second.result()) == DISABLED
    assert answer(first.result()) == DISABLED
    assert len(server.queries) == 1 and server.crossed == []


class RecordingLines:
    """A client's log that keeps its lines."""

    def __init__(self, client):
        self.lines = []
        client.logger = self

    def log(self, line):
        self.lines.append(line)

    def close(self):
        pass


def operation(name):
    return dict(OPERATIONS)[name]


# Web calls of each client: (client, its web link's attribute, the server's route and method, the call).
HELD_WEB_CALLS = {
    "homedesk.query_reply": ("homedesk", "weblink", ("/QTRX_webapi/DOrderReply", "POST")),
    "homedesk.query_match": ("homedesk", "weblink", ("/QTRX_webapi/DMatchReply", "POST")),
    "fardesk.query_reply": ("fardesk", "weblink", ("/QTRX_webapi/FOrderReply", "POST")),
    "fardesk.query_match": ("fardesk", "weblink", ("/QTRX_webapi/FMatchReply", "POST")),
    "homebook.get_position": ("homebook", "weblink", ("/WS_GetJson", "POST")),
    "farbook.get_position": ("farbook", "weblink", ("/WS_GetJson", "POST")),
    "farbook.get_margin": ("farbook", "weblink", ("/WS_GetJson", "POST")),
    "homefeed.get_history_bardata": ("homefeed", "technicalanalysisclient", ("/Bar", "GET")),
    "farfeed.get_history_bardata": ("farfeed", "technicalanalysisclient", ("/Bar_fmarket", "GET")),
}


@pytest.mark.parametrize("name", HELD_WEB_CALLS)
def test_a_web_call_waiting_for_its_reply_is_answered_by_the_logout(session, name):
    session.login()
    route, method = HELD_WEB_CALLS[name][2]
    http = session.broker.webapi.http
    http.route(route, Reply(body="", delay=120), method=method)  # beyond the link's time-out
    asked = len(http.requests)
    waiting = Call(lambda: operation(name)(session.velmora))
    http.wait_requests(asked + 1, timeout=10)

    session.velmora.logout()
    assert answer(waiting.result(timeout=15)) == DISABLED


@SAME_OR_ANOTHER_USER
@pytest.mark.parametrize("name", HELD_WEB_CALLS)
def test_a_web_call_that_ends_after_a_new_login_answers_as_a_closed_client(session, name, same_user):
    """Let in under one session, it asks the server under that session's settings, and finishes once the next
    session has begun: what it was told is no answer of the session under way."""
    session.login()
    client_name, link_name, _ = HELD_WEB_CALLS[name]
    call = operation(name)
    client = getattr(session.velmora, client_name)
    link = HeldWebLink(getattr(client, link_name))
    setattr(client, link_name, link)
    held = Call(lambda: call(session.velmora))
    assert link.reached.wait(10)

    relogin(session, same_user)
    link.released.set()
    assert answer(held.result()) == DISABLED
    assert answer(call(session.velmora))[0]  # the new session's own call is answered


ALL_CLIENTS = ("homefeed", "farfeed", "stockfeed", "homedesk", "fardesk", "homebook", "farbook")


# A feed's registry read-out: (the read-out, what it answers when not enabled, the registry it shows).
REGISTRY_GETTERS = {"homefeed": (lambda feed: feed.get_subscribe_highlow(), [], "i021_subscribes"),
                    "farfeed": (lambda feed: feed.get_subscribe(), None, "subscribes"),
                    "stockfeed": (lambda feed: feed.get_subscribe(), None, "subscribes")}


@pytest.mark.parametrize("name", ALL_CLIENTS)
def test_the_server_operations_pass_the_same_admission(session, name):
    """A logout that overtakes a start leaves the client enabled without settings: the server list, the current
    server, the switch and the registry read-outs answer as a client that is not enabled, as every other operation
    does."""
    session.login()
    session.velmora.logout()
    client = getattr(session.velmora, name)
    client._enabled = True

    assert client.get_server_list() == DISABLED
    assert client.get_current_server() == DISABLED
    assert client.set_sever_by_name("book1") in (None, (False, Error.MSG011))
    if name in REGISTRY_GETTERS:  # what a feed answers when it is not enabled: no registry of its own
        getter, refusal, registry = REGISTRY_GETTERS[name]
        shown = getter(client)
        assert shown == refusal and shown is not getattr(client, registry)


SECRETS = {"ca_password": "ca-secret-1234", "technical_analysis_token": CHART_TOKEN}


def test_no_client_keeps_a_secret_once_its_session_has_ended(session):
    session.login(ca_password=SECRETS["ca_password"])
    velmora = session.velmora
    assert velmora.homebook._usersettings.ca_password == SECRETS["ca_password"]
    velmora.logout()

    def held(obj):
        return {name for name, secret in SECRETS.items() if getattr(obj, name, None) == secret}

    kept = {(name, attribute): held(value) for name in ALL_CLIENTS
            for attribute, value in vars(getattr(velmora, name)).items() if held(value)}
    assert kept == {}


# Each stream client's server switch: a server name in its list, and what the switch answers when not enabled.
SWITCHES = {"homefeed": ("quote1", DISABLED), "farfeed": ("quote1", None), "stockfeed": ("quote1", None),
            "homedesk": ("desk1", None), "fardesk": ("desk1", None)}


@pytest.mark.parametrize("name", SWITCHES)
def test_a_logout_at_a_switchs_begin_line_refuses_the_switch(session, name):
    session.login()
    client = getattr(session.velmora, name)
    servername, refusal = SWITCHES[name]
    client.logger = LogoutAtBeginLine(session.velmora)

    assert client.set_sever_by_name(servername) == refusal
    assert not client.logger.armed, "the switch wrote no line"
    assert session.velmora.login_status_flag is False
    assert internal_texts(session.errors) == []


class ReloginAtLine:
    """A client log that ends the session and logs in again as another user at the first line carrying `marker`."""

    def __init__(self, session, marker):
        self.session, self.marker, self.armed = session, marker, True

    def log(self, line):
        if self.armed and self.marker in str(line):
            self.armed = False
            relogin(self.session, same_user=False)

    def close(self):
        pass


BOOK_QUERIES = [name for name, _ in OPERATIONS if name.startswith(("homebook.", "farbook."))]


@pytest.mark.parametrize("name", BOOK_QUERIES)
def test_a_book_query_whose_session_ends_at_its_send_line_sends_nothing(session, name):
    session.login()
    book, service = getattr(session.velmora, name.split(".")[0]), session.broker.account
    asked = len(service.received)
    book.logger = relogging = ReloginAtLine(session, " -send ")

    assert answer(operation(name)(session.velmora)) == DISABLED
    assert not relogging.armed, "the query wrote no send line"
    assert len(service.received) == asked  # nothing of the ended session reached the service
    assert answer(operation(name)(session.velmora))[0]  # the new session's own query is answered


@pytest.mark.parametrize("name", ["homebook", "farbook"])
def test_a_book_switch_whose_session_ends_under_it_is_refused(session, name):
    """The switch's connection test calls on_connected, where the session ends and the next one begins: the switch
    answers as a book that is not enabled, and the new session keeps its own (default) server."""
    session.login()
    book = getattr(session.velmora, name)
    default = book.get_current_server()
    book.on_connected = Once(lambda: relogin(session, same_user=False))

    assert book.set_sever_by_name("book2") is None
    assert book.on_connected.done.is_set()
    assert book.get_current_server() == default != session.broker.account2.url




# --- A close that a start overtakes: a logout on another thread closes the client while a login's start installs its
# new line. The start leaves the client as the close leaves it, closed: a call let in then would write to a line the
# close has taken (the operating system's text for a closed descriptor) or is about to take; it gets the answer of a
# client that is not enabled.

STREAM_OPERATIONS = [name for name, _ in OPERATIONS if name.split(".")[0] in STREAM_CLIENTS]


class HeldLineClose:
    """Replaces the stream link class of `client`'s module: once armed, the next close of a link of that class waits
    for `may_close` when given, closes the line, sets `line_closed` and then waits for `released`, so that whoever
    closes it stays inside its close. With `close_on_install`, the next start that installs such a link begins a
    close of the client on another thread there."""

    def __init__(self, client, monkeypatch, may_close=None, close_on_install=False):
        self.armed, self.line_closed, self.released = False, threading.Event(), threading.Event()
        self.thread = None  # the thread of the close or start that the test began
        hold = self

        class Link(sys.modules[type(client).__module__].StreamLink):
            def _set_frame_sink(self, capsule, on_message):
                super()._set_frame_sink(capsule, on_message)
                if close_on_install and hold.thread is None:
                    hold.begin(client.close)
                    # The close has begun; unless held until the start returns, it has taken the line.
                    wait_until(lambda: client._enabled is False and (may_close or hold.line_closed.is_set()))

            def close(self):
                armed, hold.armed = hold.armed, False
                if armed and may_close:
                    assert may_close.wait(30)
                super().close()
                if armed:
                    hold.line_closed.set()
                    hold.released.wait(30)

        monkeypatch.setattr(sys.modules[type(client).__module__], "StreamLink", Link)

    def begin(self, action):
        self.armed = True
        self.thread = threading.Thread(target=action, daemon=True)
        self.thread.start()

    def release(self):
        self.released.set()
        if self.thread is not None:
            self.thread.join(30)
            assert not self.thread.is_alive()


@pytest.mark.parametrize("name", STREAM_OPERATIONS)
@pytest.mark.parametrize("line_taken", [True, False], ids=["close took the new line", "close about to take it"])
def test_a_start_that_a_close_overtakes_leaves_its_client_closed(session, monkeypatch, name, line_taken):
    session.login()
    client = getattr(session.velmora, name.split(".")[0])
    start_returned = threading.Event()
    held = HeldLineClose(client, monkeypatch, may_close=None if line_taken else start_returned,
                         close_on_install=True)
    client.start()
    start_returned.set()
    try:
        assert client._enabled is False
        assert answer(operation(name)(session.velmora)) == DISABLED
    finally:
        held.release()
    assert client._enabled is False and client._usersettings is None  # as the close leaves it
    assert internal_texts(session.errors) == []

