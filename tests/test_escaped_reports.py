"""An error that escapes a stream client's report of a failure on its receive thread (its on_error raised) goes
to the client's link error handler, `_streamlink_on_error`; when that raises too, to sys.unraisablehook. One
table over the three quote feeds and the two order desks."""
import contextlib
import sys

import pytest

from support import wait_until
from support.clients import started_client
from test_quote_clients_shared import FEEDS
from trade.desk_support import FAR, HOME, DeskEnv


def feed(entry):
    """A started feed, and a push of a package it cannot read (which it reports)."""

    @contextlib.contextmanager
    def opened():
        with started_client(entry.profile, entry.server) as (server, client):
            for callback in (entry.first[0], entry.other[0]):  # a feed reads only what a callback takes
                setattr(client, callback, lambda record: None)
            yield client, lambda: entry.push_bad(server)

    return opened


def desk(variant):
    """A started desk, and an acknowledgement of its order that its on_reply fails on (which it reports)."""

    @contextlib.contextmanager
    def opened():
        with DeskEnv(variant) as env:
            client = env.start()

            def provoke():
                client.on_reply = lambda *reply: 1 / 0
                assert client.order(env.order()).issend
                env.server.reply(env.server.wait_order())

            yield client, provoke

    return opened


CLIENTS = {**{f"{name}feed": feed(entry) for name, entry in FEEDS.items()},
           "homedesk": desk(HOME), "fardesk": desk(FAR)}


@pytest.fixture(params=CLIENTS.values(), ids=CLIENTS.keys())
def case(request, in_tmp_cwd):
    with request.param() as opened:
        yield opened


def failing(what):
    def fail(*args):
        raise RuntimeError(f"{what} failed")

    return fail


@pytest.mark.parametrize("handler_raises", [False, True], ids=["handler hears it", "handler raises"])
def test_an_error_escaping_a_report_goes_to_the_link_handler_else_to_unraisablehook(case, handler_raises,
                                                                                    monkeypatch):
    client, provoke = case
    heard, unraisable = [], []
    monkeypatch.setattr(sys, "unraisablehook",
                        lambda report: unraisable.append((str(report.exc_value), report.object)))

    def handler(error):
        heard.append(str(error))
        if handler_raises:
            failing("handler")()

    client.on_error = failing("on_error")
    client._streamlink_on_error = handler  # the client's own, looked up when an error escapes
    provoke()
    wait_until(lambda: heard, what="the link's error handler")
    assert heard == ["on_error failed"]
    if handler_raises:
        wait_until(lambda: unraisable, what="a report to sys.unraisablehook")
    assert unraisable == ([("handler failed", client)] if handler_raises else [])
    assert client._streamlink.connected
