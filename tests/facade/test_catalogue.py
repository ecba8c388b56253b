"""Catalogue load at login, the catalogue getters and the contract queries."""
import pytest

import velmora.velmora as vm
from facade.support import PASSWORD, USER
from sim.httpserver import Reply

TABLES = [("HomeProducts", "get_domestic_products", "/Q41"),
          ("FarProducts", "get_foreign_products", "/tickerinfo"),
          ("EXCHANGES", "get_exchanges", "/exchange")]


def table(holder):
    return getattr(getattr(vm, holder), holder)


def login(facade, api):
    return facade.login(api.url, USER, PASSWORD, "", "")


def test_login_loads_every_table(logged_in, api):
    assert list(logged_in.get_domestic_products()) == ["TXF", "MXF"]
    assert list(logged_in.get_foreign_products()) == ["CBT|10Y", "CME|NQ"]
    assert list(logged_in.get_exchanges()) == ["CME", "CBT"]
    assert logged_in.get_foreign_products()["CBT|10Y"] == vm.FarProduct(api.far_products[0])
    for holder, getter, _ in TABLES:
        assert getattr(logged_in, getter)() is table(holder)
    assert [r.target for r in api.requests[1:4]] == [
        "/QTRX_webapi/Q41", "/QTRX_webapi/tickerinfo?brokerid=F001000&actno=1234567", "/QTRX_webapi/exchange"]
    assert all(r.body == b'""' for r in api.requests[1:4])


def test_getters_answer_none_without_a_session(velmora, api):
    assert [getattr(velmora, g)() for _, g, _ in TABLES] == [None] * 3
    login(velmora, api)
    velmora.logout()
    assert [getattr(velmora, g)() for _, g, _ in TABLES] == [None] * 3
    assert table("HomeProducts")  # logout leaves the tables


@pytest.mark.parametrize("fardesk, farfeed, foreign", [(True, False, True), (False, True, True), (False, 0, False)])
def test_foreign_getters_need_a_foreign_permission(velmora, api, fardesk, farfeed, foreign):
    api.login_reply.update(auth_fardesk=fardesk, auth_farfeed=farfeed)
    login(velmora, api)
    assert (velmora.get_foreign_products() is not None) is foreign
    assert (velmora.get_exchanges() is not None) is foreign
    assert velmora.get_domestic_products() is not None


def test_first_account_values_are_percent_encoded(velmora, api):
    api.login_reply["accounts"][0].update(company="F&1=x", actno=1234)
    login(velmora, api)
    request = api.requests_to("/tickerinfo")[0]
    assert request.target.endswith("?brokerid=F%261%3Dx&actno=1234")
    assert request.query == {"brokerid": ["F&1=x"], "actno": ["1234"]}


def test_without_accounts_the_foreign_load_reports_and_the_rest_loads(velmora, api, logs):
    previous = table("FarProducts")
    api.login_reply["accounts"] = []
    api.exchanges = api.exchanges[:1]
    login(velmora, api)
    assert velmora.on_error == ["_ini_products tickerinfo -Exception "]
    assert table("FarProducts") is previous and list(table("EXCHANGES")) == ["CME"]


@pytest.mark.parametrize("holder, getter, route", TABLES, ids=[t[0] for t in TABLES])
@pytest.mark.parametrize("reply, reported", [
    (Reply(status=500, body="down"), None),
    (Reply(status=404), None),
    (Reply(body="not json"), "reply is not JSON"),
    (Reply(body=[{"kind_id": "X"}]), "reply has no "),
    (Reply(body={"a": 1}), "reply is not of the form asked for"),
])
def test_a_failed_reload_keeps_the_last_catalogue(velmora, api, logs, holder, getter, route, reply, reported):
    login(velmora, api)
    before = dict(getattr(velmora, getter)())
    velmora.logout()
    api.answer(route, reply)
    assert login(velmora, api).ok is True
    assert getattr(velmora, getter)() == before
    prefix = {"/Q41": "q41", "/tickerinfo": "tickerinfo", "/exchange": "exchange"}[route]
    reports = [t for t in velmora.on_error if t.startswith(f"_ini_products {prefix} -Exception ")]
    assert len(reports) == (reported is not None)
    assert all(t.startswith(f"_ini_products {prefix} -Exception {reported}") for t in reports)
    assert reports == [line for line in logs[-1].lines if line.startswith("_ini_products")]


def test_a_reload_replaces_the_table(velmora, api):
    login(velmora, api)
    first = velmora.get_domestic_products()
    velmora.logout()
    api.home_products = [dict(api.home_products[0], name="old"), dict(api.home_products[0], name="new")]
    login(velmora, api)
    assert velmora.get_domestic_products() is not first and list(first) == ["TXF", "MXF"]
    assert [p.name for p in velmora.get_domestic_products().values()] == ["new"]
    api.home_products = []
    velmora.logout()
    login(velmora, api)
    assert velmora.get_domestic_products() == {}


DOMESTIC = [
    # (symbol, type, ok, error, route head or None)
    ("TXF", "F", True, "", "/Q40MF?kind_id=TXF"),
    ("TXO", "O", True, "", "/Q40M?kind_id=TXO"),
    ("TX", "f", False, "請輸入正確商品代碼", None),
    ("", "F", False, "請輸入正確商品代碼", None),
    ("TXF", "f", False, "請輸入正確類別", None),
    ("TXF", "", False, "請輸入正確類別", None),
    ("T&X=1", "F", True, "", "/Q40MF?kind_id=T%26X%3D1"),
]


@pytest.mark.parametrize("symbol, type_, ok, error, route", DOMESTIC)
def test_domestic_contracts(logged_in, api, logs, symbol, type_, ok, error, route):
    result = logged_in.get_domestic_contracts(symbol, type=type_)
    assert (result.ok, result.error) == (ok, error)
    assert result.data == ([vm.HomeContract(c) for c in api.home_contracts] if ok else None)
    sent = [r.target for r in api.requests if "Q40" in r.path]
    assert sent == ([f"/QTRX_webapi{route}"] if route else [])
    expected = [f"get_domestic_contracts -symbol {symbol}"]
    if ok:
        expected.append("get_domestic_contracts -HomeContractResponse 2")
    assert logs[0].lines[2:] == expected and logged_in.on_error == []


def test_foreign_contracts_route_and_result(logged_in, api, logs):
    result = logged_in.get_foreign_contracts("CME", "N&Q", type="F")
    assert result == vm.FarContractResponse(True, "", [vm.FarContract(c) for c in api.far_contracts])
    request = api.requests_to("/tickerdeal")[0]
    assert request.query == {"brokerid": ["F001000"], "actno": ["1234567"], "exchange": ["CME"],
                             "symbol": ["N&Q"], "type": ["F"]}
    assert logs[0].lines[2:] == ["get_foreign_contracts -exchange CME symbol N&Q type F",
                                 "get_foreign_contracts -TickerDealResponse 1"]


def test_queries_refuse_without_a_session(velmora, api, logs):
    assert velmora.get_domestic_contracts("T", "x") == vm.HomeContractResponse(False, "尚未登入", None)
    refused = vm.FarContractResponse(False, "尚未登入或未有外期權限", None)
    assert velmora.get_foreign_contracts("CME", "NQ", "F") == refused
    api.login_reply.update(auth_fardesk=False, auth_farfeed=False)
    login(velmora, api)
    assert velmora.get_foreign_contracts("CME", "NQ", "F") == refused
    assert api.requests_to("/tickerdeal") == [] and api.requests_to("/Q40MF") == []


QUERIES = [("get_domestic_contracts", ("TXF", "F"), "/Q40MF", vm.HomeContractResponse),
           ("get_foreign_contracts", ("CME", "NQ", "F"), "/tickerdeal", vm.FarContractResponse)]


@pytest.mark.parametrize("query, args, route, record", QUERIES, ids=[q[0] for q in QUERIES])
def test_query_failures(logged_in, api, logs, query, args, route, record):
    api.fail(route, 503, "busy")
    assert getattr(logged_in, query)(*args) == record(False, "busy", None)
    assert logs[0].lines[-1] == f"{query} -Exception busy" and logged_in.on_error == []

    api.fail(route, 404, "")
    empty = f"HTTP 404 from {api.url}/QTRX_webapi{route}"
    assert getattr(logged_in, query)(*args) == record(False, empty, None)
    assert logs[0].lines[-1] == f"{query} -Exception {empty}" and logged_in.on_error == []

    for body, text in (([1], "reply is not of the form asked for"), ([{}], "reply has no "),
                       ("<html>", "reply is not JSON")):
        logged_in.on_error.clear()
        api.answer(route, Reply(body=body))
        result = getattr(logged_in, query)(*args)
        assert result.ok is False and result.data is None and result.error.startswith(text)
        assert logged_in.on_error == [f"{query} -Exception {result.error}"] == logs[0].lines[-1:]

    for empty in ("[]", "{}", '""'):  # JSON texts
        api.answer(route, Reply(body=empty))
        assert getattr(logged_in, query)(*args) == record(True, "", [])


def test_foreign_query_without_accounts(velmora, api, logs):
    api.login_reply["accounts"] = []
    login(velmora, api)
    velmora.on_error.clear()
    assert velmora.get_foreign_contracts("CME", "NQ", "F") == vm.FarContractResponse(False, "", None)
    assert velmora.on_error == ["get_foreign_contracts -Exception "]


def test_raising_on_error_leaves_the_query(logged_in, api):
    def on_error(text):
        raise RuntimeError("user handler")
    logged_in.on_error = on_error
    api.answer("/Q40MF", Reply(body="not json"))
    with pytest.raises(RuntimeError, match="user handler"):
        logged_in.get_domestic_contracts("TXF", "F")
