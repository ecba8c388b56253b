"""Construction, result records, logout, the error relays, accounts and the callback guard."""
import socket
import threading

import pytest

import velmora.velmora as vm
from facade.support import CLIENTS, USER

CONSTRUCTION_ORDER = [name for name, _ in CLIENTS]
LOGOUT_ORDER = ["homedesk", "fardesk", "homebook", "farbook", "homefeed", "farfeed", "stockfeed"]
RELAYS = [f"{name}_on_error" for name in CONSTRUCTION_ORDER]


def test_construction_is_idle_and_prints_the_version(in_tmp_cwd, fake_clients, capsys):
    first, second = vm.Velmora(), vm.Velmora()
    assert capsys.readouterr().out == f"The package version is {vm.__version__}\n" * 2
    assert list(vars(first))[:6] == ["on_error", "login_status_flag", "test_mode", "_usersettings",
                                     "logger", "weblink"]
    assert (first.on_error, first._usersettings, first.logger, first.weblink) == (None,) * 4
    assert first.login_status_flag is False and first.test_mode is False
    assert [name for name, _ in fake_clients] == CONSTRUCTION_ORDER * 2
    assert all(getattr(first, n) is not getattr(second, n) for n in CONSTRUCTION_ORDER)
    assert list(in_tmp_cwd.iterdir()) == []
    with pytest.raises(TypeError):
        vm.Velmora(1)


def test_absent_client_modules_leave_none(in_tmp_cwd, monkeypatch, api):
    for _, class_name in CLIENTS:
        monkeypatch.delattr(vm, class_name, raising=False)
    facade = vm.Velmora()
    assert all(getattr(facade, name) is None for name in CONSTRUCTION_ORDER)
    assert facade.login(api.url, USER, "pw", "", "").ok is True
    facade.logout()


def test_result_records():
    assert vm.LoginResponse(True, "") == vm.LoginResponse(ok=True, error="")
    assert repr(vm.LoginResponse(True, "")) == "LoginResponse(ok=True, error='')"
    assert vm.LoginResponse.__doc__ == "登入回覆物件"
    assert repr(vm.HomeContractResponse(False, "x", None)) == "HomeContractResponse(ok=False, error='x', data=None)"
    for bad in (lambda: vm.LoginResponse(True), lambda: vm.FarContractResponse(True, "", [], 1),
                lambda: {vm.LoginResponse(True, ""): 1}):
        with pytest.raises(TypeError):
            bad()


def test_logout_closes_in_order_and_forgets_the_session(logged_in, logs, fake_clients):
    fake_clients.clear()
    logger = logged_in.logger
    assert logged_in.logout() is None
    assert logs[0].lines[-1] == "logout" and logger.closed
    assert [name for name, event in fake_clients] == LOGOUT_ORDER
    assert (logged_in.login_status_flag, logged_in._usersettings, logged_in.logger) == (False, None, None)
    assert logged_in.weblink is not None  # kept, like the relays and the tables


def test_logout_before_login_and_twice(velmora, logs, fake_clients):
    velmora.logout()
    velmora.logout()
    assert logs == [] and [name for name, _ in fake_clients[7:]] == LOGOUT_ORDER * 2


def test_logout_closes_every_client_when_one_raises(logged_in, logs, fake_clients):
    logged_in.homebook.fail_on.add("close")
    fake_clients.clear()
    logger = logged_in.logger
    with pytest.raises(RuntimeError, match="homebook cannot close"):
        logged_in.logout()
    assert [name for name, _ in fake_clients] == LOGOUT_ORDER
    assert logger.lines[-2:] == ["logout", "logout -Exception homebook cannot close"] and logger.closed
    assert (logged_in.login_status_flag, logged_in._usersettings, logged_in.logger) == (False, None, None)
    logged_in.homebook.fail_on.clear()


def test_logout_reports_every_close_that_raises_and_raises_the_first(logged_in, logs):
    logged_in.homebook.fail_on.add("close")
    logged_in.farfeed.fail_on.add("close")
    logger = logged_in.logger
    with pytest.raises(RuntimeError, match="homebook cannot close"):
        logged_in.logout()
    assert logger.lines[-3:] == ["logout", "logout -Exception homebook cannot close",
                                 "logout -Exception farfeed cannot close"]
    logged_in.homebook.fail_on.clear()
    logged_in.farfeed.fail_on.clear()


@pytest.mark.parametrize("relay", RELAYS)
def test_relays_log_and_forward(logged_in, logs, relay):
    getattr(logged_in, relay)("T")
    getattr(logged_in, relay)(error=ValueError("boom"))
    expected = [f"{relay} T", f"{relay} boom"]
    assert logs[0].lines[-2:] == expected and logged_in.on_error == expected


def test_relays_without_log_or_callback(velmora, logs):
    velmora.homefeed_on_error("before login")
    assert velmora.on_error == ["homefeed_on_error before login"] and logs == []
    velmora.on_error = None
    velmora.farbook_on_error("")  # nothing to do, and no failure


def test_relays_from_client_threads(logged_in, logs):
    def report(client, count):
        for i in range(count):
            getattr(logged_in, client).on_error(f"t{i}")
    threads = [threading.Thread(target=report, args=(name, 50)) for name in CONSTRUCTION_ORDER]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(logged_in.on_error) == 350
    assert sorted(logged_in.on_error) == sorted(logs[0].lines[2:])


def test_raising_on_error_passes_out_of_the_relay(logged_in):
    def on_error(text):
        raise KeyError(text)
    logged_in.on_error = on_error
    with pytest.raises(KeyError):
        logged_in.homedesk.on_error("x")


def test_get_accounts(velmora, api):
    assert velmora.get_accounts() is None
    api.login_reply["accounts"].append(dict(api.login_reply["accounts"][0], alloworder=False))
    velmora.login(api.url, USER, "pw", "", "")
    first, second = velmora.get_accounts(), velmora.get_accounts()
    assert first == ["1234567", "7654321"] and first is not second
    first.clear()
    assert list(velmora._usersettings.accounts) == ["1234567", "7654321"]
    velmora.logout()
    assert velmora.get_accounts() is None


def test_get_accounts_empty_list(velmora, api):
    api.login_reply["accounts"] = []
    velmora.login(api.url, USER, "pw", "", "")
    assert velmora.get_accounts() == []


def test_callback_guard(logged_in, logs, monkeypatch):
    seen, unraisable = [], []
    monkeypatch.setattr("sys.unraisablehook", lambda report: unraisable.append(repr(report.exc_value)))
    assert logged_in._callback(None) is None
    assert logged_in._callback(lambda *a: seen.append(a) or "ignored", 1, "two") is None
    assert seen == [(1, "two")]

    def broken():
        raise ValueError("bad callback")
    logged_in._callback(broken)
    logged_in._callback(lambda: 1 / 0)
    # No on_error hears it: the log names the exception, and its traceback is shown.
    assert logs[0].lines[-2:] == ["_callback ValueError: bad callback", "_callback ZeroDivisionError: division by zero"]
    assert unraisable == ["ValueError('bad callback')", "ZeroDivisionError('division by zero')"]
    assert logged_in.on_error == []


def test_callback_guard_without_a_log(velmora):
    caught = []
    with pytest.MonkeyPatch.context() as mp:
        mp.setattr("sys.unraisablehook", caught.append)
        velmora._callback(lambda: 1 / 0)
    assert isinstance(caught[0].exc_value, ZeroDivisionError)


@pytest.mark.parametrize("text, number", [("1.2.3", 123), ("123", 123), ("1..2", 12), (" 1.2 ", 12),
                                          ("1.10.0", 1100), ("1.9.12", 1912)])
def test_parse_version(text, number):
    assert vm.parse_version(text) == number == vm.parse_version(version_str=text)


@pytest.mark.parametrize("bad, error", [("", ValueError), ("1.2a", ValueError), (1.2, AttributeError),
                                        (None, AttributeError)])
def test_parse_version_refuses(bad, error):
    with pytest.raises(error):
        vm.parse_version(bad)



LOGGED_OUT_AFTER_OR_DURING_LOGIN = (vm.LoginResponse(True, ""), vm.LoginResponse(False, "登入期間已登出"))


def test_logout_from_a_link_callback_does_not_hang(velmora, api, monkeypatch):
    """A client whose link's connected callback logs the user out, on the link's own thread."""
    listener = socket.create_server(("127.0.0.1", 0))
    done = threading.Event()

    class LinkedDesk:
        def __init__(self):
            self.on_error = self._usersettings = self.link = None

        def start(self):
            self.link = vm.StreamLink("127.0.0.1", listener.getsockname()[1], None, [],
                                      on_connected=lambda text: (facade.logout(), done.set()))
            self.link.connect()

        def close(self):
            if self.link:
                self.link.close()

    monkeypatch.setattr(vm, "HomeDesk", LinkedDesk)
    facade = vm.Velmora()
    facade.on_error = velmora.on_error
    try:
        # The link may connect, and log out, before login has finished.
        assert facade.login(api.url, USER, "pw", "", "") in LOGGED_OUT_AFTER_OR_DURING_LOGIN
        assert done.wait(10), "logout on the link thread did not finish"
        assert facade.login_status_flag is False
        facade.homedesk.link.thread.join(10)
        assert not facade.homedesk.link.thread.is_alive()
    finally:
        facade.logout()
        listener.close()


# Both desks' links connect and log the user out from their callbacks at once:
# each logout closes the other desk's link, whose thread is inside a logout too.
TWO_LINKS_LOG_OUT = """
import os, socket, threading, time
import velmora.velmora as vm
from sim.webapi import WebApi

listener = socket.create_server(("127.0.0.1", 0), backlog=16)
both_connected = threading.Barrier(2, timeout=10)
logged_out = []

def desk(name):
    class Desk:
        def __init__(self):
            self.on_error = self._usersettings = self.link = None
        def start(self):
            def connected(text):
                # The login has started every client (the account books test
                # their service after the desks connect) before both log out.
                deadline = time.monotonic() + 10
                while not facade.login_status_flag and time.monotonic() < deadline:
                    time.sleep(0.005)
                both_connected.wait()
                facade.logout()
                logged_out.append(name)
            self.link = vm.StreamLink("127.0.0.1", listener.getsockname()[1], None, [], on_connected=connected)
            self.link.connect()
        def close(self):
            if self.link:
                self.link.close()
    return Desk

vm.HomeDesk, vm.FarDesk = desk("homedesk"), desk("fardesk")
with WebApi() as api:
    facade = vm.Velmora()
    print("login:", facade.login(api.url, "A123456789", "pw", "", ""), flush=True)
    deadline = time.monotonic() + 10
    while len(logged_out) < 2 and time.monotonic() < deadline:
        time.sleep(0.01)
    for link in (facade.homedesk.link, facade.fardesk.link):
        link.thread.join(10)
    print("logged out:", *sorted(logged_out), facade.login_status_flag, flush=True)
    os._exit(0)
"""


def test_two_link_threads_logging_out_at_once_do_not_wait_for_each_other(run_python, tmp_path):
    done = run_python(TWO_LINKS_LOG_OUT, cwd=tmp_path)
    login, logged_out = done.stdout.splitlines()[-2:]
    assert login in [f"login: {result}" for result in LOGGED_OUT_AFTER_OR_DURING_LOGIN]
    assert logged_out == "logged out: fardesk homedesk False"
