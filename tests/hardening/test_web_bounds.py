"""A web exchange as a whole (connect, headers, body, redirects) lasts no
longer than the link's time-out, and a reply body is read as a stream that is
refused once it decodes to more than the link's size cap."""

import zlib

import pytest

from sim.httpserver import HttpServer, Reply
from velmora.core.weblink import WebLink

QUICK = 0.5  # seconds: the time-out of links that are meant to time out
DRIP = 0.02  # seconds between the bytes of a trickling reply: never a stall the per-read time-out sees
TOO_LARGE = "Reply too large: its body exceeds {} bytes"


@pytest.fixture
def server():
    with HttpServer() as s:
        yield s


def shape(result):
    return result.ok, result.statuscode, result.errormessage


OPERATIONS = {
    "query": lambda link: link.query("107", {}),
    "post": lambda link: link.post("/r", ""),
    "get": lambda link: link.get("/r"),
    "connect_test": lambda link: link.connect_test(),
}

# About 3 s of trickling in all, well past QUICK, long enough to tell apart.
TRICKLES = {
    "whole reply": Reply(body="x" * 40, trickle=DRIP),
    "body": Reply(body="x" * 150, body_trickle=DRIP),
}


@pytest.mark.parametrize("name, trickle", [(name, trickle) for name in OPERATIONS for trickle in TRICKLES
                                           if not (name == "connect_test" and trickle == "body")])
def test_a_trickling_reply_times_out(server, name, trickle):
    server.route("/r", TRICKLES[trickle])
    server.route("/", TRICKLES[trickle])
    result = OPERATIONS[name](WebLink(server.url, "/r" if name == "query" else "", timeout=QUICK))
    assert (result.ok, result.statuscode, result.errormessage, result.data) == (False, "", "Timeout", None)


def test_redirects_share_one_time_out(server):
    # Each hop answers well within the time-out; together they do not.
    server.route("/loop", Reply(redirect="/loop", delay=QUICK / 4))
    assert shape(WebLink(server.url, "", timeout=QUICK).post("/loop", "")) == (False, "", "Timeout")
    assert len(server.requests) < 30


def test_a_link_without_a_time_out_still_reads_a_trickle(server):
    server.route("/r", Reply(body="slow but whole", body_trickle=0.001))
    result = WebLink(server.url, "", timeout=None).post("/r", "")
    assert shape(result) == (True, 200, "") and result.data.text == "slow but whole"


# -- the size cap --------------------------------------------------------------------


def test_the_cap_is_a_link_setting_beside_the_four_attributes():
    link = WebLink("http://127.0.0.1:1", "")
    assert WebLink.max_body_size == link.max_body_size == 64 * 1024 * 1024
    link.max_body_size = 10
    assert vars(link)["max_body_size"] == 10 and WebLink.max_body_size == 64 * 1024 * 1024


@pytest.mark.parametrize("gzip", [False, True])
@pytest.mark.parametrize("size, refused", [(1000, False), (1001, True), (0, False)])
def test_a_body_over_the_cap_fails_the_call(server, gzip, size, refused):
    server.route("/r", Reply(body=b"7" * size, gzip=gzip))
    link = WebLink(server.url, "")
    link.max_body_size = 1000
    for result in (link.post("/r", ""), link.get("/r")):
        if refused:
            assert (shape(result), result.data) == ((False, "", TOO_LARGE.format(1000)), None)
        else:
            assert shape(result) == (True, 200, "") and result.data.content == b"7" * size


def test_an_error_body_over_the_cap_fails_the_call(server):
    server.route("/WS_GetJson", Reply(status=500, body="e" * 2000))
    link = WebLink(server.url, "/WS_GetJson")
    link.max_body_size = 1000
    assert shape(link.query("107", {})) == (False, "", TOO_LARGE.format(1000))


@pytest.fixture(scope="module")
def gzip_bomb():
    """About 300 KB of gzip that unpacks to 300 MB of JSON, made without holding it whole."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = b"0" * 1_000_000
    parts = [packer.compress(b'{"pad": "')]
    parts += [packer.compress(zeros) for _ in range(300)]
    parts += [packer.compress(b'"}'), packer.flush()]
    return b"".join(parts)


@pytest.mark.parametrize("operation", ["post", "get"])
def test_a_gzip_bomb_fails_with_a_clear_text(server, gzip_bomb, operation):
    server.route("/bomb", Reply(body=gzip_bomb, headers={"Content-Encoding": "gzip",
                                                         "Content-Type": "application/json"}))
    link = WebLink(server.url, "")
    result = link.post("/bomb", "") if operation == "post" else link.get("/bomb")
    assert (shape(result), result.data) == ((False, "", TOO_LARGE.format(64 * 1024 * 1024)), None)
