"""A logout that runs while login is under way (waiting for the web API, or
starting the clients, where a link callback may call it) ends that session: the
login reports failure, nothing it started stays running, and the next login is
not refused as a second one."""

import threading

import pytest

import velmora.velmora as vm
from facade.support import CLIENTS, USER, Errors, FakeClient, RecordingLogger
from sim.httpserver import Reply
from sim.webapi import WebApi

LOGGED_OUT_DURING_LOGIN = "登入期間已登出"


@pytest.fixture
def api():
    with WebApi() as server:
        yield server


@pytest.fixture
def facades(in_tmp_cwd, monkeypatch, capsys):
    """Facades made by the test, with an in-memory log; logged out afterwards."""
    FakeClient.events = []
    RecordingLogger.made = []
    monkeypatch.setattr(vm, "BackgroundLogger", RecordingLogger)
    made = []
    yield made
    for facade in made:
        facade.logout()


def fake_clients(monkeypatch, logging_out, log_out):
    """Every client class replaced by a recording fake; `logging_out` calls log_out() when started."""
    for attribute, class_name in CLIENTS:
        body = {"name": attribute}
        if attribute == logging_out:
            body["start"] = lambda self: (FakeClient.start(self), log_out())
        monkeypatch.setattr(vm, class_name, type(class_name, (FakeClient,), body), raising=False)


@pytest.mark.parametrize("on_thread", [True, False], ids=["link thread", "login thread"])
@pytest.mark.parametrize("logging_out", ["homedesk", "stockfeed", "farbook"])
def test_logout_while_clients_start_fails_the_login(facades, api, monkeypatch, logging_out, on_thread):
    first_start = threading.Event()

    def log_out():  # at the first start only
        if first_start.is_set():
            return
        first_start.set()
        if on_thread:  # as a link thread would
            thread = threading.Thread(target=facade.logout)
            thread.start()
            thread.join()
        else:
            facade.logout()

    fake_clients(monkeypatch, logging_out, log_out)
    facade = vm.Velmora()
    facades.append(facade)
    facade.on_error = Errors()

    result = facade.login(api.url, USER, "pw", "", "")

    assert result == vm.LoginResponse(False, LOGGED_OUT_DURING_LOGIN)
    assert facade.login_status_flag is False and facade._usersettings is None
    assert facade.on_error == ["login -" + LOGGED_OUT_DURING_LOGIN]
    assert RecordingLogger.made[0].closed
    # Every client ends closed, those started after the logout too.
    for name, _ in CLIENTS:
        events = [event for client, event in FakeClient.events if client == name]
        assert events[-1] == "close", (name, events)

    # The session is gone, so the next login is a first one.
    assert facade.login(api.url, USER, "pw", "", "") == vm.LoginResponse(True, "")
    assert facade.login_status_flag is True




class HeldRoute:
    """Holds the web API's answers to `route` until released, then answers with `answer(request)`."""

    def __init__(self, api, route, answer):
        self.reached, self.released = threading.Event(), threading.Event()

        def held(request):
            self.reached.set()
            self.released.wait(30)
            return answer(request)
        api.answer(route, held)


# Where the login waits for the web API, and what the server then answers: the login's own reply; the first
# catalogue's, after which the next catalogue would be looked up for the ended session's first account; a
# catalogue that fails once its session has ended (a failure of that session, no longer anyone's to hear).
HELD_REPLIES = {
    "/login": lambda api: api._login,
    "/Q41": lambda api: lambda request: Reply(body=api.home_products),
    "/tickerinfo": lambda api: lambda request: Reply(body="not JSON"),
}


@pytest.mark.parametrize("route", HELD_REPLIES)
def test_logout_while_the_login_waits_for_a_reply_fails_the_login(facades, api, monkeypatch, route):
    fake_clients(monkeypatch, None, None)
    facade = vm.Velmora()
    facades.append(facade)
    facade.on_error = Errors()
    held, results = HeldRoute(api, route, HELD_REPLIES[route](api)), []
    logging_in = threading.Thread(target=lambda: results.append(facade.login(api.url, USER, "pw", "", "")))
    logging_in.start()
    assert held.reached.wait(10)
    facade.logout()
    asked = len(api.requests)
    held.released.set()
    logging_in.join(30)

    assert results == [vm.LoginResponse(False, LOGGED_OUT_DURING_LOGIN)]
    assert facade.login_status_flag is False and facade._usersettings is None
    assert facade.on_error == ["login -" + LOGGED_OUT_DURING_LOGIN]  # and nothing of a step cut short
    assert len(api.requests) == asked  # the ended session asked the web API for nothing more
    # Nothing was started: the clients saw the logout's closes alone.
    assert [event for _, event in FakeClient.events if event != "init"] == ["close"] * len(CLIENTS)
    assert RecordingLogger.made[0].closed
    assert facade.login(api.url, USER, "pw", "", "") == vm.LoginResponse(True, "")
