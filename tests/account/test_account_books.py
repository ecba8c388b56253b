"""The lifecycle of both account books: start with its connection test, the
server read-outs, the switch by name, close; and `self` checks."""
import pytest

from support import compiled_methods, foreign_self_text, unready_instances
from velmora.core.error import Error
from velmora.core.weblink import HttpResponse

from .conftest import CLIENTS, Errors, RecordingLogger, make_settings

TESTED_OK = HttpResponse(True, 200, "", None)


def callbacks(book):
    """Records on_connected / on_disconnected calls in the order of on_error texts."""
    events = book.on_error
    book.on_connected = lambda: events.append("on_connected")
    book.on_disconnected = lambda: events.append("on_disconnected")
    return events


def test_start_tests_the_service_and_logs(client, start_book, service, recording_logs):
    book = start_book(client)
    assert service.tests == 1 and book.on_error == []
    name = CLIENTS[client][2]
    assert (recording_logs[-1].folder.endswith("/logs"), recording_logs[-1].log_file_name) == (True, f"{name}.txt")
    assert book.logger.lines == [f"connect server -{service.url} {TESTED_OK}"]
    assert book.get_current_server() == service.url
    assert book.get_server_list() is book._usersettings.__dict__[f"{name}_server_list"]
    assert (book.weblink.path, book.weblink.systemcode, book.weblink.timeout) == ("/WS_GetJson", "API", 30)
    assert (book._limmiter._Countm_MAX, book._limmiter._minute_MAX) == (0, 60000)


def test_start_reads_the_foreign_address_for_both(start_book, service):
    book = start_book("home", homebook_default_serverip="http://127.0.0.1:0/unused")
    assert book.get_current_server() == service.url


def test_failed_connection_test(client, start_book, service):
    service.test_status = 503
    book = start_book(client)
    events = book.on_error
    assert events == ["連線失敗"]
    assert book.logger.lines == [f"connect server -{service.url} {HttpResponse(False, 503, '', None)}"]
    assert book._enabled is True  # its queries are still sent


def test_failed_test_calls_on_disconnected_after_the_report(client, in_tmp_cwd, recording_logs, service):
    book = CLIENTS[client][1]()
    book.on_error = Errors()
    callbacks(book)
    service.test_status = 500
    book._usersettings = make_settings(client, service.url)
    book.start()
    assert book.on_error == ["連線失敗", "on_disconnected"]
    service.test_status = 200
    book.start()
    assert book.on_error[2:] == ["on_connected"]


def test_a_raising_on_connected_leaves_start(client, in_tmp_cwd, recording_logs, service):
    book = CLIENTS[client][1]()
    book.on_connected = lambda: 1 / 0
    book._usersettings = make_settings(client, service.url)
    with pytest.raises(ZeroDivisionError):
        book.start()
    assert book.logger.lines == [] and book._enabled is True


@pytest.mark.parametrize("client, order", [("home", ["report", "log"]), ("far", ["log", "report"])])
def test_start_without_an_address(client, order, in_tmp_cwd, monkeypatch):
    events = []

    class Logger(RecordingLogger):
        def log(self, text):
            events.append(("log", text))

    module, cls, _ = CLIENTS[client]
    monkeypatch.setattr(module, "BackgroundLogger", Logger)
    book = cls()
    book._usersettings = make_settings(client, None)
    book.on_error = lambda text: events.append(("report", text))
    book.start()
    assert events == [(kind, "不允許連線") for kind in order]
    assert book.get_current_server() is None


def test_start_without_permission(client, start_book, service):
    book = start_book(client, **{f"auth_{CLIENTS[client][2]}": 0})
    assert book.on_error == ["不允許連線"] and book.logger.lines == [] and service.tests == 0
    assert book.get_current_server() == (False, Error.MSG011)
    assert book.get_server_list() == (False, Error.MSG011)
    assert book.set_sever_by_name("book2") is None
    assert book.on_error == ["不允許連線", Error.MSG011, Error.MSG011, "不允許連線"]
    assert book.logger.lines == ["set_severbyname book2 begin"]


def test_a_new_client(client):
    book = CLIENTS[client][1]()
    assert vars(book) == {"on_error": None, "on_connected": None, "on_disconnected": None,
                          "_usersettings": None, "logger": None, "_enabled": False}
    assert book.get_current_server() == (False, Error.MSG011)  # on_error unset: no report
    errors = []
    book.on_error = errors.append
    assert book.get_server_list() == (False, Error.MSG011)
    assert book.set_sever_by_name("book1") is None
    assert errors == [Error.MSG011, "不允許連線"]
    book.close()
    assert book._enabled is False and not hasattr(book, "weblink")


def test_switch_to_another_server(client, start_book, service, second_service):
    book = start_book(client)
    events = callbacks(book)
    response = book.set_sever_by_name("book2")
    assert response == TESTED_OK and second_service.tests == 2 and events == ["on_connected"]
    assert book.logger.lines[-2:] == ["set_severbyname book2 begin", "set_severbyname OK"]
    assert book.get_current_server() == second_service.url
    book.get_net("1234567") if client == "home" else book.get_margin("1234567")
    assert len(second_service.received) == 1 and service.received == []


def test_switch_to_a_server_that_does_not_answer(client, start_book, service, second_service):
    book = start_book(client)
    events = callbacks(book)
    second_service.test_status = 404
    response = book.set_sever_by_name("book2")
    assert response == HttpResponse(False, 404, "", None)
    assert events == ["連線失敗", "on_disconnected"]
    assert book.get_current_server() == second_service.url  # switched anyway
    assert book.logger.lines[-1] == "set_severbyname OK"


@pytest.mark.parametrize("client, refusal", [("home", "查無主機"), ("far", "不允許連線")])
def test_switch_to_an_unknown_name(client, refusal, start_book, service):
    book = start_book(client)
    assert book.set_sever_by_name("nowhere") is False
    assert book.on_error == [refusal] and book.get_current_server() == service.url
    assert book.logger.lines[-1] == "set_severbyname nowhere begin" and service.tests == 1
    assert book.set_sever_by_name(["nowhere"]) is False  # no name can be a list
    assert book.on_error == [refusal] * 2 and book.get_current_server() == service.url


def test_close_and_restart(client, start_book, recording_logs):
    book = start_book(client)
    first_log = book.logger
    book.start()  # a second start closes the log it replaces
    assert first_log.closed == 1 and book.logger is not first_log
    book.close()
    book.close()
    assert book._enabled is False and book.logger.closed == 2
    assert book.get_current_server() == (False, Error.MSG011)
    assert book.weblink is not None and book._limmiter is not None


def test_real_log_file(client, in_tmp_cwd, service):
    book = CLIENTS[client][1]()
    book._usersettings = make_settings(client, service.url)
    book.start()
    book.close()
    name = CLIENTS[client][2]
    lines = (in_tmp_cwd / "logs" / f"{name}.txt").read_text("utf-8").splitlines()
    assert [line[24:] for line in lines] == [f"connect server -{service.url} {TESTED_OK}"]


SWEEP = [(cls, name, arity) for _, cls, _ in CLIENTS.values() for name, arity in compiled_methods(cls)]
SWEEP_IDS = [f"{cls.__name__}.{name}" for cls, name, _ in SWEEP]


@pytest.mark.parametrize("cls, name, arity", SWEEP, ids=SWEEP_IDS)
def test_every_method_checks_its_self(cls, name, arity):
    other = next(c for _, c, _ in CLIENTS.values() if c is not cls)
    for foreign in (object(), other()):
        with pytest.raises(TypeError, match=foreign_self_text(cls, name)):
            getattr(cls, name)(foreign, *[None] * arity)
    with pytest.raises(TypeError):
        getattr(cls, name)(None, *[None] * arity)
    for instance in unready_instances(cls).values():
        with pytest.raises(RuntimeError, match="not initialised"):
            getattr(instance, name)(*[None] * arity)


def test_the_sweep_sees_every_operation():
    assert {name for cls, name, _ in SWEEP if cls is CLIENTS["home"][1]} == {
        "start", "get_current_server", "get_server_list", "set_sever_by_name", "get_margin", "get_position",
        "get_unliquidation", "get_combine", "get_net", "close"}
    assert list(vars(CLIENTS["far"][1])).index("set_sever_by_name") < list(vars(CLIENTS["far"][1])).index(
        "get_margin") < list(vars(CLIENTS["far"][1])).index("close")


def test_arguments_of_another_kind_are_refused_in_words(client, start_book):
    book = start_book(client)
    assert book.get_margin(*[None] * (2 if client == "home" else 1)).error == "值的型別不符: actno 應為文字"
    response = book.get_position(["unhashable"])
    assert response.ok is False and response.error == "值的型別不符: actno 應為文字"


@pytest.mark.parametrize("client, doc, names", [
    ("home", "內期帳務\n   提供保證金.未平倉.即時部位查詢\n",
     {"WebLink", "HttpResponse", "Limiter", "BackgroundLogger", "Error", "Common", "os", "DMargin",
      "DPositionResponse", "Response"}),
    ("far", "外期帳務\n   提供保證金.未平倉.即時部位查詢\n",
     {"WebLink", "HttpResponse", "Limiter", "BackgroundLogger", "Error", "Common", "os", "FMargin",
      "FUnliquidationResponse", "Any", "Callable", "Optional"}),
])
def test_module_and_class(client, doc, names):
    module, cls, _ = CLIENTS[client]
    assert module.__doc__ == doc and names <= set(vars(module))
    assert cls.__annotations__ == dict.fromkeys(["on_error", "on_connected", "on_disconnected"],
                                                "Optional[Callable[[Any, Any], None]]")
    assert not any(hasattr(cls, name) for name in cls.__annotations__)  # annotations only
    titles = {"get_current_server": "目前連結主機", "get_server_list": "透過可連結主機",
              "set_sever_by_name": "透過主機名稱切換連結主機", "close": "關閉物件", "get_margin": "查詢保證金",
              "get_position": "查詢即時部位", "get_unliquidation": "查詢未平倉彙總"}
    if client == "home":
        titles.update(get_combine="申請組拆功能", get_net="申請買賣並存沖銷")
    for name, title in titles.items():
        assert f"## {title}\n" in getattr(cls, name).__doc__
