"""Stream-client test fixtures driven by a per-client profile, so each client's tests (quotes, desks) get the
same settings, start-up and log reading from one table row instead of their own copies."""
import threading
from contextlib import contextmanager
from dataclasses import dataclass, field
from types import SimpleNamespace

import pytest

from support import free_port, wait_until

USERID = "A123456789"


@dataclass(frozen=True)
class ClientProfile:
    name: str                  # settings keys <name>_default_serverip/_serverport/_server_list, auth_<name>
    cls: type                  # the client class
    settings: dict = field(default_factory=dict)  # further settings the client reads
    link_error_prefix: str | None = None  # begins the notice of an error the link reports, one escaping a handler too

    @property
    def log_file(self):
        return f"{self.name}.txt"

    def make_settings(self, port, **overrides):
        """The login settings a client of this profile reads, pointing at `port`."""
        values = {"userid": USERID, "intervalSeconds": 30, f"auth_{self.name}": True,
                  f"{self.name}_default_serverip": "127.0.0.1", f"{self.name}_default_serverport": port,
                  f"{self.name}_server_list": {}, **self.settings}
        values.update(overrides)
        return SimpleNamespace(**values)

    def log_lines(self, tmp_path):
        """The texts of a client's log lines (without their time stamps)."""
        return log_lines(tmp_path, self)


class Errors(list):
    """An on_error that records its texts."""
    def __call__(self, text):
        self.append(text)


def recording_client(cls, callbacks):
    """An idle client of `cls` whose `callbacks` record (callback name, record) in its `calls`."""
    client = cls()
    client.on_error = Errors()
    client.calls = []
    for name in callbacks:
        setattr(client, name, lambda record, name=name: client.calls.append((name, record)))
    return client


def boom(record):
    """A callback that fails."""
    raise RuntimeError("boom")


def outage_client(monkeypatch, module, cls, error):
    """A new client of `cls` on a clock the test sets (`module`'s `time`), its notices recorded.

    Returns (client, disconnects, fail): `fail(at)` has the link report `error` and then drop, at time `at`;
    `disconnects` records each on_disonnected.
    """
    clock = [0.0]
    monkeypatch.setattr(module, "time", type("Clock", (), {"time": staticmethod(lambda: clock[0])}))
    client = cls()
    client.on_error, disconnects = Errors(), []
    client.on_disonnected = lambda: disconnects.append(True)
    client._usersettings = SimpleNamespace(intervalSeconds=30)

    def fail(at):
        clock[0] = at
        client._streamlink_on_error(error)
        client._streamlink_on_disconnected("disonnected")

    return client, disconnects, fail


def unused_address():
    """An http address nothing listens on."""
    return f"http://127.0.0.1:{free_port()}"


class ClientStarter:
    """Starts clients of one profile against `server` (with `.port`, `.logins` and `.wait_for`); `close_all`
    closes them."""

    def __init__(self, profile, server):
        self.profile, self.server, self.clients = profile, server, []

    def __call__(self, connected=True, **overrides):
        client = self.profile.cls()
        client.on_error = Errors()
        client._usersettings = self.profile.make_settings(self.server.port, **overrides)
        self.clients.append(client)
        logins = len(self.server.logins)
        handled = threading.Event()
        client.on_connected = handled.set
        client.start()
        if connected:
            # The connect handler has sent the login and what follows it: a subscription made after this is
            # not registered a second time.
            wait_until(handled.is_set)
            self.server.wait_for(lambda: len(self.server.logins) > logins)
        client.on_connected = None
        return client

    def close_all(self):
        for client in self.clients:
            client.close()


@contextmanager
def started_client(profile, server_class):
    """A started client of `profile` against a new `server_class` (every foreign product allowed), as
    (server, client); closed afterwards."""
    import velmora.product.farproduct as farproduct
    saved = farproduct.FarProducts.FarProducts
    farproduct.FarProducts.FarProducts = {}  # every foreign product passes
    try:
        with server_class(userid=USERID) as server:
            starter = ClientStarter(profile, server)
            try:
                yield server, starter()
            finally:
                starter.close_all()
    finally:
        farproduct.FarProducts.FarProducts = saved


def started_per_feed(feeds):
    """A fixture over `feeds` (id -> an entry with `profile` and `server`): each feed's client started against its
    server, as (feed, server, client); a module binds it by name: `shared = started_per_feed(FEEDS)`."""

    @pytest.fixture(params=feeds.values(), ids=feeds.keys())
    def shared(request, in_tmp_cwd):
        feed = request.param
        with started_client(feed.profile, feed.server) as (server, client):
            yield SimpleNamespace(feed=feed, server=server, client=client)

    return shared


def log_lines(tmp_path, profile):
    """The texts of a client's log lines (without their time stamps)."""
    path = tmp_path / "logs" / profile.log_file
    return [line[24:] for line in path.read_text(encoding="utf-8").splitlines()] if path.exists() else []


def client_fixtures(profile, server_class, server_name):
    """The fixtures a client's tests share, for a conftest to bind by their names:
    `<server_name>` (the simulated server, logging USERID in), `start_feed` (starts clients of `profile` against
    it and closes them afterwards) and `feed` (one started client).

        quote_server, start_feed, feed = client_fixtures(HOMEFEED, HomeQuoteServer, "quote_server")
    """

    @pytest.fixture(name=server_name)
    def server():
        with server_class(userid=USERID) as running:
            yield running

    @pytest.fixture(name="start_feed")
    def start_feed(in_tmp_cwd, request):
        starter = ClientStarter(profile, request.getfixturevalue(server_name))
        yield starter
        starter.close_all()

    @pytest.fixture(name="feed")
    def feed(start_feed):
        return start_feed()

    return server, start_feed, feed


def hold_the_next_login(client, server):
    """Drops the client's line and holds its connect handler on the next one, which is up (`connected`) but
    has sent nothing yet; returns the function that lets the handler log in. A write may be held for the login
    as long as the link's reconnect_interval, here 1 second."""
    link = client._streamlink
    link.reconnect_interval = 1
    handler, go_on = link.on_connected, threading.Event()
    link.on_connected = lambda text: (go_on.wait(10), handler(text))
    server.drop()
    server.frames.wait_connection(len(server.frames.connections) + 1)
    wait_until(lambda: link.connected)

    def log_in():
        link.on_connected = handler
        go_on.set()
    return log_in
