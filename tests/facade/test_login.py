"""Login: every outcome, certificate verification, client start, version notice."""
import base64
import contextlib
import functools
import socket
import threading

import pytest

import velmora.velmora as vm
from facade.support import CA_PASSWORD, PASSWORD, USER
from sim.httpserver import Reply
from support import free_port

BAD_ADDRESS = "無效的URL，必須以http://或https://開頭"
CERT_REFUSED = "登入簽驗檢查:憑證有誤!請檢查憑證! "


def login(facade, api, cert="", *, url=None, userid=USER, password=PASSWORD):
    return facade.login(api.url if url is None else url, userid, password, str(cert), CA_PASSWORD)


def test_success_posts_credentials_and_configures_the_session(velmora, api, certificate, logs, fake_clients):
    assert login(velmora, api, certificate) == vm.LoginResponse(ok=True, error="")

    body = api.requests_to("/login")[0]
    assert list(body.json().items()) == [
        ("LoginIP", api.url.split("//")[1]), ("Userid", USER),
        ("Password", base64.b64encode(PASSWORD.encode()).decode()),
        ("Version", vm.__version__), ("Platform", "Python")]
    settings = velmora._usersettings
    assert (settings.url, settings.ca_path, settings.ca_password) == (
        api.url + "/QTRX_webapi", str(certificate), CA_PASSWORD)
    assert velmora.weblink.url == api.url + "/QTRX_webapi" and velmora.weblink.path == ""
    assert velmora.login_status_flag is True and velmora.test_mode is False
    assert logs[0].lines == [f"login -url {api.url} userid {USER} version {vm.__version__}", "login -OK"]
    assert logs[0].log_file_name == "velmora.txt" and logs[0].folder.endswith("/logs")
    assert velmora.on_error == []
    # Three passes in construction order: relays, settings, then the starts.
    assert [e for e in fake_clients if e[1] == "start"] == [
        (name, "start") for name in ("homedesk", "fardesk", "homefeed", "farfeed", "stockfeed", "homebook", "farbook")]
    for name in ("homedesk", "fardesk", "homefeed", "farfeed", "stockfeed", "homebook", "farbook"):
        client = getattr(velmora, name)
        assert client._usersettings is settings
        relay = client.on_error
        assert relay.__self__ is velmora and relay.__func__ is getattr(vm.Velmora, f"{name}_on_error")


def no_permission(api):
    api.login_reply.update(auth_homefeed=False, auth_farfeed=0, auth_homedesk=False, auth_fardesk=False,
                           auth_stockfeed=True, auth_homebook=True, auth_farbook=True)


def cert_mode(mode):
    def script(api):
        api.login_reply["checkmode"] = mode
    return script


REFUSALS = [
    # (case, scripted server, login arguments, expected error (None: from Error), logged/reported)
    ("empty-userid", None, {"userid": "", "password": ""}, "MSG001", True),
    ("empty-password", None, {"password": ""}, "MSG002", True),
    ("login-500", lambda api: api.fail("/login", 500, "帳號或密碼錯誤"), {}, "帳號或密碼錯誤", True),
    ("no-permission", no_permission, {}, "MSG008", True),
    ("foreign-certificate", cert_mode("1"), {"cert": "foreign"}, CERT_REFUSED + "憑證資訊不正確", True),
    ("va-refused", lambda api: (cert_mode("2")(api), api.fail("/VA", 401, "驗章失敗")), {},
     CERT_REFUSED + "驗章失敗", True),
    ("login-404-empty", lambda api: api.fail("/login", 404, ""), {}, "HTTP 404 from {url}/QTRX_webapi/login", True),
    ("va-404-empty", lambda api: (cert_mode("2")(api), api.fail("/VA", 404, "")), {},
     CERT_REFUSED + "HTTP 404 from {url}/QTRX_webapi/VA", True),
    ("reply-not-json", lambda api: api.answer("/login", Reply(body="<html>")), {}, "reply is not JSON", "exc"),
    ("reply-empty", lambda api: api.answer("/login", Reply(body="")), {}, "reply is not JSON", "exc"),
    ("reply-is-array", lambda api: api.answer("/login", Reply(body=[1, 2])), {},
     "reply is not of the form asked for", "exc"),
    ("reply-missing-key", lambda api: api.login_reply.pop("userid"), {}, "reply has no userid", "exc"),
    ("reply-missing-token", lambda api: api.login_reply.pop("technical_analysis_token"), {},
     "reply has no technical_analysis_token", "exc"),
]


@pytest.mark.parametrize("case, script, args, expected, reported", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals(velmora, api, certificate, foreign_certificate, logs, fake_clients,
                  case, script, args, expected, reported):
    if script:
        script(api)
    cert = foreign_certificate if args.pop("cert", None) == "foreign" else certificate
    result = login(velmora, api, cert, **args)

    expected = getattr(vm.Error, expected, expected).format(url=api.url)
    assert result.ok is False and result.error.startswith(expected)
    line = ("login -Exception " if reported == "exc" else "login -") + result.error
    assert logs[-1].lines == [f"login -url {api.url} userid {args.get('userid', USER)} version {vm.__version__}", line]
    assert velmora.on_error == [line]
    assert velmora.login_status_flag is False
    assert not any(event == "start" for _, event in fake_clients)


@pytest.mark.parametrize("url", ["HTTP://127.0.0.1", " http://127.0.0.1", "ftp://127.0.0.1", ""])
def test_a_bad_address_is_reported_and_changes_nothing(velmora, logs, url):
    """Told to on_error as every other refused login is, before any log or link is opened."""
    assert velmora.login(url, USER, PASSWORD, "", "") == vm.LoginResponse(False, BAD_ADDRESS)
    assert velmora.on_error == ["login -" + BAD_ADDRESS]
    assert logs == [] and velmora.weblink is None


class Text(str):
    """A str subclass, as a str-based Enum member is: taken as its plain text."""


@pytest.mark.parametrize(
    "arguments, refusal",
    [
        ((None, USER, PASSWORD), "值的型別不符: url 應為文字"),
        ((b"http://127.0.0.1", USER, PASSWORD), "值的型別不符: url 應為文字"),
        (("http://127.0.0.1", None, PASSWORD), "值的型別不符: userid 應為文字"),
        (("http://127.0.0.1", 123, PASSWORD), "值的型別不符: userid 應為文字"),
        (("http://127.0.0.1", USER, None), "值的型別不符: password 應為文字"),
    ],
)
def test_a_login_argument_of_another_kind_is_refused_in_words(velmora, logs, arguments, refusal):
    assert velmora.login(*arguments, "", "") == vm.LoginResponse(False, refusal)
    assert velmora.on_error == ["login -" + refusal]
    assert logs == [] and velmora.weblink is None


def test_login_takes_str_subclasses_and_no_certificate(velmora, api):
    assert velmora.login(Text(api.url), Text(USER), Text(PASSWORD), None, None).ok is True


def test_second_login_leaves_the_live_session_untouched(logged_in, api, logs, fake_clients):
    session = (logged_in.logger, logged_in.weblink, logged_in._usersettings)
    with type(api)() as other:
        result = logged_in.login(other.url, USER, PASSWORD, "", "")
    assert result == vm.LoginResponse(False, "已經登入")
    assert (logged_in.logger, logged_in.weblink, logged_in._usersettings) == session
    assert len(logs) == 1 and logs[0].lines[-1] == "login -已經登入"
    assert logged_in.on_error == ["login -已經登入"] and logged_in.login_status_flag is True
    assert sum(event == "start" for _, event in fake_clients) == 7


@pytest.mark.parametrize("mode, verified", [("1", True), ("2", True), (1, False), ("0", False)])
def test_certificate_is_verified_by_the_server_when_asked(velmora, api, certificate, mode, verified):
    api.login_reply["checkmode"] = mode
    assert login(velmora, api, certificate).ok is True
    assert api.verified == ([f"{USER}LOGIN-SIGNATURE"] if verified else [])
    assert len(api.requests_to("/VA")) == int(verified)


def test_va_body_carries_the_quoted_text_and_signature(velmora, api, certificate):
    api.login_reply["checkmode"] = "1"
    login(velmora, api, certificate)
    body = api.requests_to("/VA")[0].json()
    assert list(body) == ["ori_data", "sign_data"]
    assert body["ori_data"] == f"{USER}LOGIN-SIGNATURE"
    assert "+" not in body["sign_data"] and "=" not in body["sign_data"]  # URL-quoted Base64


def test_missing_certificate_is_a_signing_refusal(velmora, api, tmp_path):
    api.login_reply["checkmode"] = "1"
    result = login(velmora, api, tmp_path / "absent.pfx")
    assert result.ok is False and result.error.startswith(CERT_REFUSED + "簽章發生錯誤")
    assert api.requests_to("/VA") == []


def test_concurrent_logins_take_turns(velmora, api, fake_clients):
    api.answer("/login", lambda req: Reply(body=api.login_reply, delay=0.2))
    results = []
    threads = [threading.Thread(target=lambda: results.append(login(velmora, api))) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(results, key=lambda r: r.ok) == [vm.LoginResponse(False, "已經登入"), vm.LoginResponse(True, "")]
    assert sum(event == "start" for _, event in fake_clients) == 7


def test_failure_after_clients_started_closes_them(velmora, api, fake_clients):
    velmora.farfeed.fail_on.add("start")
    result = login(velmora, api)
    assert result == vm.LoginResponse(False, "farfeed cannot start")
    assert velmora.on_error == ["login -Exception farfeed cannot start"]
    assert velmora.login_status_flag is False
    started = [name for name, event in fake_clients if event == "start"]
    assert started == ["homedesk", "fardesk", "homefeed", "farfeed"]
    assert [name for name, event in fake_clients if event == "close"] == ["homedesk", "fardesk", "homefeed", "farfeed"]


@pytest.mark.parametrize("mine, current, notice", [
    ("1.2.9", "1.3.0", True),
    ("1.2.10", "1.3.0", True),    # integer tuples: 1.2.10 is older than 1.3.0
    ("1.10.0", "1.9.12", False),
    ("1.3", "1.3.0", False),
    ("1.3.0", "1.3.0", False),
    ("1.3.0", "1.3a", False),     # an unreadable version never fails a login
    ("1.3.0", None, False),
])
def test_version_notice(velmora, api, logs, monkeypatch, mine, current, notice):
    monkeypatch.setattr(vm, "__version__", mine)
    api.login_reply["api_currenversion"] = current
    result = login(velmora, api)
    assert result == vm.LoginResponse(True, "請更新使用目前版本" if notice else "")
    assert (logs[0].lines[-1] == "login -請更新使用目前版本") is notice
    assert velmora.on_error == []


def test_secrets_never_reach_log_or_error(in_tmp_cwd, fake_clients, api, certificate):
    """With the real log file: a server echoing the request, a wrong certificate password."""
    facade = vm.Velmora()
    errors = []
    facade.on_error = errors.append
    encoded = base64.b64encode(PASSWORD.encode()).decode()
    api.answer("/login", lambda req: Reply(status=403, body=f"bad login {req.body.decode()}"))
    first = facade.login(api.url, USER, PASSWORD, str(certificate), CA_PASSWORD)
    api.answer("/login", Reply(body=api.login_reply))
    api.login_reply["checkmode"] = "1"
    second = facade.login(api.url, USER, PASSWORD, str(certificate), PASSWORD)  # wrong certificate password
    facade.logout()
    texts = [first.error, second.error, *errors, (in_tmp_cwd / "logs" / "velmora.txt").read_text("utf-8")]
    assert first.ok is False and second.ok is False
    for text in texts:
        assert PASSWORD not in text and encoded not in text and CA_PASSWORD not in text


def test_raising_on_error_during_a_refusal_is_reported_again(velmora, api, logs):
    calls = []

    def on_error(text):
        calls.append(text)
        if len(calls) == 1:
            raise ValueError("user callback broke")
    velmora.on_error = on_error
    result = login(velmora, api, password="")
    assert result == vm.LoginResponse(False, "user callback broke")
    assert calls == [f"login -{vm.Error.MSG002}", "login -Exception user callback broke"]


def test_settings_stay_when_a_later_step_refuses(velmora, api):
    no_permission(api)
    login(velmora, api)
    assert velmora._usersettings.userid == USER and velmora.get_accounts() is None


def test_real_clients_present_start_and_close(in_tmp_cwd, api):
    """Whatever client modules this build has are created, started and closed."""
    facade = vm.Velmora()
    facade.on_error = lambda text: None
    result = facade.login(api.url, USER, PASSWORD, "", "")
    assert result.ok is True, result
    facade.logout()
    assert facade.login_status_flag is False and facade.logger is None


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit])
def test_an_interrupt_after_clients_started_closes_them_and_passes(velmora, api, fake_clients, interrupt):
    def start():
        fake_clients.append(("farfeed", "start"))
        raise interrupt()
    velmora.farfeed.start = start
    with pytest.raises(interrupt):
        login(velmora, api)
    assert velmora.login_status_flag is False
    assert [name for name, event in fake_clients if event == "close"] == ["homedesk", "fardesk", "homefeed", "farfeed"]


def test_the_address_line_is_logged_before_the_web_link_is_made(velmora, api, logs, monkeypatch):
    def broken_link(url, path):
        raise OSError("no link")
    monkeypatch.setattr(vm, "WebLink", broken_link)
    assert login(velmora, api) == vm.LoginResponse(False, "no link")
    assert logs[0].lines == [f"login -url {api.url} userid {USER} version {vm.__version__}",
                             "login -Exception no link"]


@contextlib.contextmanager
def redirected_then_gone(location):
    """A web server that answers its first request with a redirect to `location` (same origin) and stops
    listening: the redirect's target refuses the connection. Yields the server's address."""
    listener = socket.create_server(("127.0.0.1", 0))

    def serve():
        peer, _ = listener.accept()
        with peer:
            received = b""
            while b"\r\n\r\n" not in received:
                received += peer.recv(4096)
            head, body = received.split(b"\r\n\r\n", 1)
            length = next((int(line.split(b":")[1]) for line in head.split(b"\r\n")
                           if line.lower().startswith(b"content-length:")), 0)
            while len(body) < length:
                body += peer.recv(4096)
            listener.close()
            peer.sendall(f"HTTP/1.1 307 Temporary Redirect\r\nLocation: {location}\r\nContent-Length: 0\r\n"
                         "Connection: close\r\n\r\n".encode())

    serving = threading.Thread(target=serve, daemon=True)
    serving.start()
    try:
        yield "http://127.0.0.1:%d" % listener.getsockname()[1]
    finally:
        serving.join(10)
        listener.close()


@contextlib.contextmanager
def closed_port():
    yield f"http://127.0.0.1:{free_port()}"


@contextlib.contextmanager
def no_web_service():
    """A port that takes the connection and never answers."""
    with socket.create_server(("127.0.0.1", 0)) as listener:
        yield "http://127.0.0.1:%d" % listener.getsockname()[1]


UNREACHABLE = {
    "closed port": (closed_port, "connection to {where} failed: Connection refused"),
    "no web service": (no_web_service, "Timeout: no reply from {where} within 1 s"),
    "redirected to a refusing target": (lambda: redirected_then_gone("/QTRX_webapi/login?token=tok-secret"),
                                        "connection to {where} failed: Connection refused"),
}


@pytest.mark.parametrize("case", UNREACHABLE)
def test_a_login_that_reaches_no_server_says_what_failed_and_where(velmora, logs, fake_clients, monkeypatch, case):
    """One line a user reads, with the address, and no query string of any address tried."""
    monkeypatch.setattr(vm, "WebLink", functools.partial(vm.WebLink, timeout=1))
    server, said = UNREACHABLE[case]
    with server() as url:
        result = velmora.login(url, USER, PASSWORD, "", "")
    expected = said.format(where=url.split("//")[1])
    assert result == vm.LoginResponse(False, expected)
    assert velmora.on_error == ["login -" + expected]
    assert logs[-1].lines[1:] == ["login -" + expected]
    assert not any(event == "start" for _, event in fake_clients)
