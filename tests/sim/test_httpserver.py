"""The scripted HTTP server itself: routes, recording and reply options."""

import gzip
import http.client
import socket

import pytest

from sim.httpserver import HttpServer, Reply


@pytest.fixture
def server():
    with HttpServer() as s:
        yield s


def fetch(server, method, target, body=None, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=5)
    try:
        conn.request(method, target, body=body, headers=headers or {})
        response = conn.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        conn.close()


def test_routes_match_path_and_method(server):
    server.route("/a", Reply(body="any"))
    server.route("/b", Reply(body="posted"), method="POST")
    assert fetch(server, "GET", "/a?x=1")[::2] == (200, b"any")
    assert fetch(server, "POST", "/b")[::2] == (200, b"posted")
    assert fetch(server, "GET", "/b")[0] == 404
    assert fetch(server, "GET", "/nowhere")[0] == 404


def test_records_every_request(server):
    server.route("/form", Reply())
    fetch(server, "POST", "/form?k=v%20w&e=", body="data=%7B%22a%22%3A+1%7D&x=2",
          headers={"Content-Type": "application/x-www-form-urlencoded", "X-API-KEY": "k1"})
    fetch(server, "GET", "/missing")
    first, second = server.wait_requests(2)
    assert (first.method, first.target, first.path) == ("POST", "/form?k=v%20w&e=", "/form")
    assert first.query == {"k": ["v w"], "e": [""]}
    assert first.headers["x-api-key"] == "k1"
    assert first.form == {"data": '{"a": 1}', "x": "2"}
    assert first.body == b"data=%7B%22a%22%3A+1%7D&x=2"
    assert (second.method, second.path, second.body, second.form) == ("GET", "/missing", b"", {})


@pytest.mark.parametrize("body, content_type, payload", [
    (b"\x00raw", "application/octet-stream", b"\x00raw"),
    ("文字", "text/plain; charset=utf-8", "文字".encode()),
    ({"k": [1, "値"]}, "application/json; charset=utf-8", '{"k": [1, "値"]}'.encode()),
])
def test_body_kinds(server, body, content_type, payload):
    server.route("/r", Reply(body=body))
    status, headers, data = fetch(server, "GET", "/r")
    assert (status, headers["Content-Type"], data) == (200, content_type, payload)


def test_gzip_status_headers_and_redirect(server):
    server.route("/z", Reply(body="packed", gzip=True, status=500, headers={"X-Extra": "1"}))
    server.route("/r", Reply(redirect="/z"))
    status, headers, data = fetch(server, "GET", "/z")
    assert (status, headers["Content-Encoding"], headers["X-Extra"]) == (500, "gzip", "1")
    assert gzip.decompress(data) == b"packed"
    status, headers, _ = fetch(server, "GET", "/r")
    assert (status, headers["Location"]) == (302, "/z")


def test_handler_computes_reply(server):
    server.route("/echo", lambda req: Reply(body={"method": req.method, "json": req.json()}))
    _, _, data = fetch(server, "PUT", "/echo", body=b'{"n": 1}')
    assert data == b'{"method": "PUT", "json": {"n": 1}}'


@pytest.mark.timeout(10)  # the delay is 30 s: only a close that cuts it short passes
def test_delay_is_recorded_before_and_cut_short_by_close():
    server = HttpServer()
    server.route("/slow", Reply(delay=30))
    with socket.create_connection(("127.0.0.1", server.port), timeout=5) as sock:
        sock.sendall(b"GET /slow HTTP/1.1\r\nHost: x\r\n\r\n")
        server.wait_requests(1)
        server.close()  # returns without waiting out the delay
