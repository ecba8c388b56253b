"""WebLink against the scripted HTTP server: what each operation sends, the
record it returns for every outcome, redirects, time-outs, TLS and secrets."""

import dataclasses
import datetime
import ipaddress
import json
import ssl
from concurrent.futures import ThreadPoolExecutor

import pytest
import requests

from sim.httpserver import HttpServer, Reply
from support import free_port
from velmora.core import weblink
from velmora.core.weblink import HttpResponse, WebLink, map_return_code_to_contents

QUICK = 0.3  # seconds: the time-out of links that are meant to time out


@pytest.fixture
def server():
    with HttpServer() as s:
        yield s


@pytest.fixture
def other_server():
    with HttpServer() as s:
        yield s


def shape(result):
    """The record without its data, for table comparisons."""
    return result.ok, result.statuscode, result.errormessage


def envelope(code, **root):
    return {"ROOT": {"HEAD": {"RETURNCODE": code, "TIME": "000000000"}, **root}}


# -- construction, record, return codes ----------------------------------------


def test_link_keeps_its_four_values_unchanged():
    link = WebLink("http://h:1/api/", " /p ")
    assert vars(link) == {"url": "http://h:1/api/", "path": " /p ", "systemcode": "API", "timeout": 30}
    link = WebLink(path="/WS_GetJson", url=None, timeout=2.5, systemcode="X")
    assert (link.url, link.path, link.systemcode, link.timeout) == (None, "/WS_GetJson", "X", 2.5)
    assert link.change_url("https://elsewhere") is None
    assert (link.url, link.path, link.systemcode, link.timeout) == ("https://elsewhere", "/WS_GetJson", "X", 2.5)


def test_http_response_is_a_four_field_record():
    assert [f.name for f in dataclasses.fields(HttpResponse)] == ["ok", "statuscode", "errormessage", "data"]
    with pytest.raises(TypeError):
        HttpResponse(True, 200, "")  # every field is required
    record = HttpResponse(True, 200, "", None)
    assert repr(record) == "HttpResponse(ok=True, statuscode=200, errormessage='', data=None)"
    assert record == HttpResponse(ok=True, statuscode=200, errormessage="", data=None)
    assert repr(HttpResponse(False, "", "x", {"a": [1]})) == \
        "HttpResponse(ok=False, statuscode='', errormessage='x', data={'a': [1]})"


def test_system_code_mapping_table():
    assert weblink.SystemCodeMapping == [
        {"SYSTEMCODE": code, "CONTENTS": text} for code, text in [
            ("0", "成功"), ("1", "查無資料"), ("2", "輸入格式錯誤"), ("3", "日期超過區間範圍"),
            ("700", "訊息平台錯誤"), ("701", "智慧單錯誤"), ("881", "AS400 連線失敗"), ("991", "驗章失敗"),
            ("992", "後臺連線失敗"), ("993", "DB連線錯誤"), ("998", "系統錯誤"), ("999", "WEB系統錯誤")]]


@pytest.mark.parametrize("code, text", [
    ("991", "驗章失敗"), ("0", "成功"), ("999", "WEB系統錯誤"), ("881", "AS400 連線失敗"),
    ("42", "錯誤代碼42"), ("", "錯誤代碼"), (" 1", "錯誤代碼 1"), ("0 ", "錯誤代碼0 "),
    # a code that is not a text is looked up by its text form instead of failing
    (991, "驗章失敗"), (42, "錯誤代碼42"), (None, "錯誤代碼None"),
])
def test_map_return_code_to_contents(code, text):
    assert map_return_code_to_contents(code) == text


# -- connect_test --------------------------------------------------------------


@pytest.mark.parametrize("reply, expected", [
    (Reply(), (True, 200, "")),
    (Reply(status=405), (False, 405, "")),
    (Reply(status=204), (False, 204, "")),
    (Reply(status=503, body="down"), (False, 503, "")),
    (Reply(redirect="/"), (False, 302, "")),  # the first reply decides
])
def test_connect_test_heads_the_server_root(server, reply, expected):
    server.route("/", reply)
    for url in (server.url, server.url + "/", server.url + "/QTRX_webapi/x"):
        result = WebLink(url, "/WS_GetJson").connect_test()
        assert shape(result) == expected and result.data is None
    assert {(r.method, r.target) for r in server.requests} == {("HEAD", "/")}
    assert len(server.requests) == 3


def test_connect_test_follows_change_url(server, other_server):
    other_server.route("/", Reply())
    link = WebLink(server.url, "/p")
    assert shape(link.connect_test()) == (False, 404, "")
    link.change_url(other_server.url)
    assert shape(link.connect_test()) == (True, 200, "")
    assert len(server.requests) == len(other_server.requests) == 1


@pytest.mark.parametrize("url", [None, "", "127.0.0.1:80", "http:", 42, "nonsense://x/y"])
def test_connect_test_reports_unusable_addresses(url):
    result = WebLink(url, "").connect_test()
    assert result.ok is False and result.statuscode == "" and result.data is None
    assert isinstance(result.errormessage, str) and result.errormessage not in ("", "Timeout")


# -- what the operations send ---------------------------------------------------


def test_query_sends_the_envelope_as_form_field(server):
    server.route("/svc/WS_GetJson", Reply(body=envelope("0", BODY={"DATA": []})))
    link = WebLink(server.url + "/svc", "/WS_GetJson")
    before = datetime.datetime.now().strftime("%H%M%S%f")[:9]
    assert link.query("107", {"TAG0": "A1", "TAG1": "値\n"}).ok
    after = datetime.datetime.now().strftime("%H%M%S%f")[:9]
    (sent,) = server.requests
    assert (sent.method, sent.target) == ("POST", "/svc/WS_GetJson")
    assert sent.headers["Content-Type"] == "application/x-www-form-urlencoded"
    assert sent.headers["Accept-Encoding"] == "gzip"
    assert "Cookie" not in sent.headers and "Authorization" not in sent.headers
    time = json.loads(sent.form["data"])["ROOT"]["HEAD"]["TIME"]
    assert len(time) == 9 and time.isdigit() and (before <= time <= after or before > after)
    assert sent.form["data"] == (
        '{"ROOT": {"HEAD": {"TIME": "%s", "FUNCTION": "107", "SYSTEMCODE": "API", "RETURECODE": ""}, '
        '"BODY": {"TAG0": "A1", "TAG1": "\\u5024\\n"}}}' % time)
    assert sent.body.startswith(b"data=%7B%22ROOT%22%3A+%7B%22HEAD%22%3A+%7B%22TIME%22%3A+%22" + time.encode())
    assert sent.body.endswith(b"%22TAG1%22%3A+%22%5Cu5024%5Cn%22%7D%7D%7D")


def test_query_writes_the_links_system_code(server):
    server.route("/q", Reply(body=envelope("0", BODY={"DATA": []})))
    WebLink(server.url, "/q", "ABC").query("009", {})
    assert json.loads(server.requests[0].form["data"])["ROOT"]["HEAD"]["SYSTEMCODE"] == "ABC"


@pytest.mark.parametrize("url_tail, path, route, target", [
    ("/QTRX_webapi", "", "/login", "/QTRX_webapi/login"),
    ("/QTRX_webapi/", "", "/login", "/QTRX_webapi//login"),  # nothing removed
    ("", "/base", "/tickerinfo?brokerid=1&x=a b", "/base/tickerinfo?brokerid=1&x=a%20b"),
])
def test_post_sends_json_to_the_joined_address(server, url_tail, path, route, target):
    server.route(target.partition("?")[0], Reply(body="fine"))
    result = WebLink(server.url + url_tail, path).post(route, "")
    assert shape(result) == (True, 200, "")
    (sent,) = server.requests
    assert (sent.method, sent.target, sent.body) == ("POST", target, b'""')
    assert [sent.headers[h] for h in ("Content-Type", "Accept-Encoding")] == ["application/json", "gzip"]


def test_post_body_is_the_json_text_of_data(server):
    server.route("/login", Reply())
    WebLink(server.url, "").post("/login", {"id": "A1", "名": [1, 2.5, None, True]})
    assert server.requests[0].body == b'{"id": "A1", "\\u540d": [1, 2.5, null, true]}'


@pytest.mark.parametrize("route, params, target", [
    ("?interval=1", None, "/Bar?interval=1"),
    ("?interval=1 2|3", None, "/Bar?interval=1%202%7C3"),
    ("", {"a b": "x|y&z", "k": "値", "n": 5}, "/Bar?a+b=x%7Cy%26z&k=%E5%80%A4&n=5"),
    ("?interval=1", {"to": "2024/01/02 10:00"}, "/Bar?interval=1&to=2024%2F01%2F02+10%3A00"),
    ("?interval=1", {}, "/Bar?interval=1"),
])
def test_get_sends_key_and_encoded_params(server, route, params, target):
    server.route("/Bar", Reply(body=b"[]"))
    result = WebLink(server.url, "/Bar").get(route, params, "key-1")
    assert shape(result) == (True, 200, "")
    (sent,) = server.requests
    assert (sent.method, sent.target, sent.body) == ("GET", target, b"")
    assert [sent.headers[h] for h in ("Content-Type", "Accept-Encoding", "X-API-KEY")] == \
        ["application/json", "gzip", "key-1"]


def test_get_sends_an_empty_key_by_default(server):
    server.route("/Bar", Reply())
    WebLink(server.url, "/Bar").get(route="?interval=1")
    assert server.requests[0].headers["X-API-KEY"] == ""


# -- what the operations return -------------------------------------------------


@pytest.mark.parametrize("reply, expected, data", [
    (Reply(body=envelope("0", BODY={"DATA": []})), (True, 200, ""), []),
    (Reply(body=envelope("0", BODY={"DATA": [{"TAG0": "x"}]}), gzip=True), (True, 200, ""), [{"TAG0": "x"}]),
    (Reply(body=envelope("1", BODY="查無資料!")), (False, 200, "查無資料!"), None),
    (Reply(body=envelope("1", BODY={"why": 1})), (False, 200, {"why": 1}), None),  # passed on as decoded
    (Reply(body=envelope("1", BODY="")), (False, 200, ""), None),
    (Reply(body=envelope(0, BODY="numeric zero")), (False, 200, "numeric zero"), None),
    (Reply(body=envelope("991")), (False, 200, "驗章失敗"), None),
    (Reply(body=envelope("42")), (False, 200, "錯誤代碼42"), None),
    (Reply(body=envelope(991)), (False, 200, "驗章失敗"), None),  # a number, by its text form
    (Reply(status=500, body="broken 壞"), (False, 500, "broken 壞"), None),
    (Reply(status=201, body="created"), (False, 201, "created"), None),  # only 200 succeeds
    (Reply(status=404), (False, 404, "HTTP 404 from {url}/WS_GetJson"), None),
    (Reply(status=502, body=" \r\n"), (False, 502, "HTTP 502 from {url}/WS_GetJson"), None),
])
def test_query_outcomes(server, reply, expected, data):
    expected = (*expected[:2], expected[2].format(url=server.url) if isinstance(expected[2], str) else expected[2])
    server.route("/WS_GetJson", reply)
    result = WebLink(server.url, "/WS_GetJson").query("107", {"TAG0": "A"})
    assert shape(result) == expected and result.data == data


@pytest.mark.parametrize("reply, text", [
    (Reply(body=envelope("0", BODY={})), "reply has no DATA"),
    (Reply(body=envelope("0")), "reply has no BODY"),
    (Reply(body={"HEAD": {"RETURNCODE": "0"}}), "reply has no ROOT"),
    (Reply(body={"ROOT": {"BODY": {"DATA": []}}}), "reply has no HEAD"),
    (Reply(body={"ROOT": {"HEAD": {}}}), "reply has no RETURNCODE"),
    (Reply(body=["ROOT"]), "reply is not of the form asked for"),  # top level not an object
    (Reply(body="<html>maintenance</html>"), "reply is not JSON"),
    (Reply(body=b""), "reply is not JSON"),
    (Reply(body=b"\xff\xfe{}"), "reply is not JSON"),
])
def test_query_malformed_replies_have_no_status(server, reply, text):
    server.route("/WS_GetJson", reply)
    result = WebLink(server.url, "/WS_GetJson").query("107", {})
    assert shape(result) == (False, "", text) and result.data is None


@pytest.mark.parametrize("operation", ["post", "get"])
@pytest.mark.parametrize("reply, expected", [
    (Reply(body="目錄 ok"), (True, 200, "")),
    (Reply(body="packed 壓縮", gzip=True), (True, 200, "")),
    (Reply(status=500, body="server error 錯"), (False, 500, "server error 錯")),
    (Reply(status=404, body="packed 404", gzip=True), (False, 404, "packed 404")),
    (Reply(status=204), (False, 204, "HTTP 204 from {url}/r")),
    (Reply(status=404), (False, 404, "HTTP 404 from {url}/r")),
    (Reply(status=201, body="made"), (False, 201, "made")),
])
def test_post_and_get_outcomes(server, operation, reply, expected):
    server.route("/r", reply)
    link = WebLink(server.url, "")
    result = link.post("/r", "") if operation == "post" else link.get("/r")
    assert shape(result) == (*expected[:2], expected[2].format(url=server.url))
    if result.ok:
        assert result.data.text == reply.body and result.data.content == reply.body.encode()
        assert result.data.status_code == 200
    else:
        assert result.data is None


@pytest.mark.parametrize("call", [
    lambda link: link.post("/r", {1, 2}),               # no JSON form
    lambda link: link.query("107", object()),
    lambda link: link.get("/r", params=["not", "a map"]),
    lambda link: WebLink(None, "").post("/r", ""),       # address that cannot be formed
    lambda link: WebLink("no-scheme", "").get("/r"),
    lambda link: WebLink("http://[bad", "").query("1", {}),
    lambda link: WebLink(f"http://127.0.0.1:{free_port()}", "", timeout="soon").post("/r", ""),
])
def test_errors_come_back_as_records(server, call):
    result = call(WebLink(server.url, ""))
    assert result.ok is False and result.statuscode == "" and result.data is None
    assert isinstance(result.errormessage, str) and result.errormessage not in ("", "Timeout")
    assert server.requests == []


def test_one_link_serves_several_threads_at_once(server):
    server.route("/echo", lambda req: Reply(body=req.body, delay=0.05))
    link = WebLink(server.url, "")
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda n: link.post("/echo", {"n": n}), range(16)))
    assert [r.data.content for r in results] == [b'{"n": %d}' % n for n in range(16)]


# -- time-outs and refused connections -----------------------------------------


OPERATIONS = {
    "query": lambda link: link.query("107", {}),
    "post": lambda link: link.post("/r", ""),
    "get": lambda link: link.get("/r"),
    "connect_test": lambda link: link.connect_test(),
}


STALLS = {"headers": Reply(delay=5), "body": Reply(body="late", body_delay=5)}


@pytest.mark.parametrize("name, stall", [(name, stall) for name in OPERATIONS for stall in STALLS
                                         if not (name == "connect_test" and stall == "body")])  # HEAD has no body
def test_timeout_is_reported_as_timeout(server, name, stall):
    reply = STALLS[stall]
    server.route("/r", reply)
    server.route("/", reply)
    result = OPERATIONS[name](WebLink(server.url, "/r" if name == "query" else "", timeout=QUICK))
    assert (result.ok, result.statuscode, result.errormessage, result.data) == (False, "", "Timeout", None)


@pytest.mark.parametrize("name", OPERATIONS)
def test_refused_connection_says_where_and_why(name):
    """The address as host and port: no path, no query (where a key may ride), none of the library's wrapping."""
    port = free_port()
    result = OPERATIONS[name](WebLink(f"http://127.0.0.1:{port}", "/r?token=tok-secret", timeout=QUICK))
    assert result.ok is False and result.statuscode == "" and result.data is None
    assert result.errormessage == f"connection to 127.0.0.1:{port} failed: Connection refused"


def test_timeout_is_recognised_from_the_library_looked_up_at_call_time(monkeypatch):
    def stalls(*args, **kwargs):
        raise requests.exceptions.ConnectTimeout("connect timed out")
    monkeypatch.setattr(weblink.requests, "post", stalls)
    assert shape(WebLink(f"http://127.0.0.1:{free_port()}", "").post("/r", "")) == (False, "", "Timeout")


# -- redirects -------------------------------------------------------------------


@pytest.mark.parametrize("status, method, body", [
    (302, "GET", b""), (303, "GET", b""), (301, "GET", b""),
    (307, "POST", b'{"a": 1}'), (308, "POST", b'{"a": 1}'),
])
def test_redirect_within_the_origin_is_followed(server, status, method, body):
    server.route("/old", Reply(status=status, redirect="/new?x=1"))
    server.route("/new", Reply(body="arrived"))
    result = WebLink(server.url, "").post("/old", {"a": 1})
    assert shape(result) == (True, 200, "") and result.data.text == "arrived"
    first, second = server.requests
    assert (second.method, second.target, second.body) == (method, "/new?x=1", body)


def test_get_keeps_its_key_on_a_redirect_within_the_origin(server):
    server.route("/old", Reply(redirect=server.url + "/new"))
    server.route("/new", Reply(body="arrived"))
    assert WebLink(server.url, "").get("/old", token="k").ok
    assert server.requests[1].headers["X-API-KEY"] == "k"


def test_redirect_to_another_origin_is_refused(server, other_server):
    other_server.route("/steal", Reply(body="got it"))
    targets = [other_server.url + "/steal",                           # another port
               f"http://localhost:{server.port}/steal",                # another host
               f"https://127.0.0.1:{server.port}/steal",               # another scheme
               f"//localhost:{other_server.port}/steal"]               # scheme-relative
    for target in targets:
        server.route("/go", Reply(redirect=target))
        link = WebLink(server.url, "")
        for result in (link.post("/go", {"password": "pw-123"}), link.get("/go", token="tok-123"),
                       WebLink(server.url, "/go").query("107", {"TAG0": "pw-123"})):
            assert result.ok is False and result.statuscode == "" and result.data is None
            assert result.errormessage.startswith("Redirect refused")
            assert "pw-123" not in result.errormessage and "tok-123" not in result.errormessage
    assert other_server.requests == []


def test_redirect_loop_ends(server):
    server.route("/loop", Reply(redirect="/loop"))
    assert shape(WebLink(server.url, "").post("/loop", "")) == (False, "", "Exceeded 30 redirects.")
    assert len(server.requests) == 31


# -- TLS ---------------------------------------------------------------------------


@pytest.fixture(scope="module")
def self_signed(tmp_path_factory):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .sign(key, hashes.SHA256()))
    folder = tmp_path_factory.mktemp("tls")
    (folder / "cert.pem").write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    (folder / "key.pem").write_bytes(key.private_bytes(serialization.Encoding.PEM,
                                                       serialization.PrivateFormat.PKCS8,
                                                       serialization.NoEncryption()))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(folder / "cert.pem", folder / "key.pem")
    return context, folder / "cert.pem"


@pytest.mark.parametrize("name", OPERATIONS)
def test_unverifiable_certificate_is_refused(self_signed, name):
    with HttpServer(ssl_context=self_signed[0]) as tls:
        tls.route("/r", Reply(body=envelope("0", BODY={"DATA": []})))
        tls.route("/", Reply())
        result = OPERATIONS[name](WebLink(tls.url, "/r" if name == "query" else ""))
        assert result.ok is False and result.statuscode == "" and result.data is None
        assert "CERTIFICATE_VERIFY_FAILED" in result.errormessage
        assert tls.requests == []


def test_certificate_from_a_trusted_bundle_is_accepted(self_signed, monkeypatch):
    context, cert = self_signed
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(cert))
    with HttpServer(ssl_context=context) as tls:
        tls.route("/r", Reply(body="over tls", gzip=True))
        result = WebLink(tls.url, "").get("/r")
        assert shape(result) == (True, 200, "") and result.data.text == "over tls"


# -- secrets -----------------------------------------------------------------------


@pytest.mark.parametrize("token", ["sec\nret-9", " secret-9", "secret-9\r"])
def test_key_never_in_an_error_text(server, token):
    result = WebLink(server.url, "").get("/r", token=token)
    assert result.ok is False and result.statuscode == ""
    assert "secret-9" not in result.errormessage and "ret-9" not in result.errormessage
    assert "secret-9" not in repr(result)


def test_body_and_key_never_in_records_or_link(server):
    server.route("/login", Reply(body="{}"))
    link = WebLink(server.url, "")
    records = [link.post("/login", {"password": "pw-secret"}), link.get("/login", token="tok-secret"),
               WebLink("http://127.0.0.1:1", "").post("/login", {"password": "pw-secret"}),
               WebLink("http://127.0.0.1:1", "").get("/login", token="tok-secret")]
    assert [r.ok for r in records] == [True, True, False, False]
    for text in map(repr, records + [link]):
        assert "pw-secret" not in text and "tok-secret" not in text


@pytest.mark.parametrize("address, route, params", [
    ("http://user:pw-secret@{host}", "/r?key=tok-secret", None),
    ("http://{host}", "/r", {"token": "tok-secret"}),
    ("http://{host}", "/old?token=tok-secret", None),  # redirected to /r?token=...: the reply's own address
])
def test_an_empty_refusal_names_the_address_without_credentials_or_query(server, address, route, params):
    server.route("/old", Reply(status=302, redirect="/r?token=tok-secret#pw-secret"))
    server.route("/r", Reply(status=404))
    host = server.url.split("//")[1]
    result = WebLink(address.format(host=host), "").get(route, params=params)
    assert shape(result) == (False, 404, f"HTTP 404 from {server.url}/r")
