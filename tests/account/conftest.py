from types import SimpleNamespace

import pytest

from sim.account import AccountService
from velmora.account import farbook, homebook
from velmora.core.framespec import Server

ACTNO, COMPANY, GROUP = "1234567", "F001000", "01"
CLIENTS = {"home": (homebook, homebook.HomeBook, "homebook"), "far": (farbook, farbook.FarBook, "farbook")}


class Errors(list):
    """An on_error that records its texts."""

    def __call__(self, text):
        self.append(text)


class RecordingLogger:
    """Stands in for BackgroundLogger: keeps the lines, in the calling thread."""

    def __init__(self, folder, log_file_name):
        self.folder, self.log_file_name = folder, log_file_name
        self.lines: list = []
        self.closed = 0

    def log(self, text):
        self.lines.append(text)

    def close(self):
        self.closed += 1


def make_account(actno=ACTNO, company=COMPANY, groupno=GROUP):
    return SimpleNamespace(actno=actno, company=company, groupno=groupno, signid="A123456789", alloworder=True)


def make_settings(client, address, servers=None, **overrides):
    """The settings a book reads, for `client` ("home" or "far")."""
    name = CLIENTS[client][2]
    values = {"accounts": {ACTNO: make_account(), "7654321": make_account("7654321", "F002000", "02")},
              "farbook_default_serverip": address, "homebook_default_serverip": "http://127.0.0.1:0",
              f"auth_{name}": True, f"{name}_limit_counts": 0,
              f"{name}_server_list": {n: Server({"name": n, "ip": ip, "port": 0})
                                       for n, ip in (servers or {}).items()}}
    values.update(overrides)
    return SimpleNamespace(**values)


@pytest.fixture
def service():
    with AccountService() as running:
        yield running


@pytest.fixture
def second_service():
    with AccountService() as running:
        yield running


@pytest.fixture(params=["home", "far"])
def client(request):
    return request.param


@pytest.fixture
def recording_logs(monkeypatch):
    """Every book's log replaced by a RecordingLogger; the list of those made."""
    made = []

    def factory(folder, log_file_name):
        made.append(RecordingLogger(folder, log_file_name))
        return made[-1]

    for module, _, _ in CLIENTS.values():
        monkeypatch.setattr(module, "BackgroundLogger", factory)
    return made


@pytest.fixture
def start_book(in_tmp_cwd, recording_logs, service, second_service):
    """start_book(client, **settings) -> a started book against `service`, with
    a recording on_error and log; "book2" names the second service."""
    books = []

    def start(client, address=None, **overrides):
        _, cls, _ = CLIENTS[client]
        book = cls()
        book.on_error = Errors()
        servers = {"book1": service.url, "book2": second_service.url}
        book._usersettings = make_settings(client, service.url if address is None else address, servers,
                                           **overrides)
        books.append(book)
        book.start()
        return book

    yield start
    for book in books:
        book.close()
