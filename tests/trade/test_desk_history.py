"""Order and fill history of both desks over the web API."""

import dataclasses
import sys
import urllib.parse

import pytest

from sim.httpserver import Reply
from sim.webapi import ROOT, WebApi
from trade.desk_support import ACCOUNT, VARIANTS, DeskEnv

ROUTES = {("homedesk", "query_reply"): "/DOrderReply", ("homedesk", "query_match"): "/DMatchReply",
          ("fardesk", "query_reply"): "/FOrderReply", ("fardesk", "query_match"): "/FMatchReply"}


@pytest.fixture(params=[(v, q) for v in VARIANTS for q in ("query_reply", "query_match")],
                ids=lambda p: f"{p[0]}-{p[1]}")
def case(request, in_tmp_cwd):
    variant, operation = request.param
    with WebApi() as api, DeskEnv(variant) as env:
        desk = env.start(connected=False, url=api.url + ROOT)
        yield env, api, desk, operation, ROUTES[variant.name, operation]


def row_for(desk, operation):
    """A reply row holding every field of the operation's record, each value its own name."""
    module = sys.modules[type(desk).__module__]
    record = getattr(module, RECORDS[module.__name__, operation])()
    return {f.name: f.name for f in dataclasses.fields(record)}


KEYS = {"query_reply": ("investorNo", "maxcount", "networkid_st", "networkid_ed", "begin_order_time",
                        "end_order_time"),
        "query_match": ("investorNo", "maxcount", "networkid_st", "networkid_ed", "beginMatchTime", "endMatchTime")}
RECORDS = {("velmora.trade.homedesk", "query_reply"): "DOrderReply",
           ("velmora.trade.homedesk", "query_match"): "DMatchReply",
           ("velmora.trade.fardesk", "query_reply"): "FOrderReply",
           ("velmora.trade.fardesk", "query_match"): "FMatchReply"}


def test_rows_become_records_and_values_are_percent_encoded(case):
    env, api, desk, operation, route = case
    row = row_for(desk, operation)
    row.pop("op", None)
    api.history[route] = [dict(row, rawstatus=None) if "rawstatus" in row else row]
    response = getattr(desk, operation)(ACCOUNT, 10, "a&b c", "", "é", "")
    assert response.ok and response.error == "" and len(response.data) == 1
    record = response.data[0]
    assert record.brokerid == "brokerid"
    if "rawstatus" in row:
        assert record.rawstatus is None and record.op == ""
    (request,) = api.requests_to(route)
    query = request.target.split("?", 1)[1]
    assert "a%26b%20c" in query and "%C3%A9" in query
    assert list(urllib.parse.parse_qs(query, keep_blank_values=True)) == list(KEYS[operation])
    assert request.query["investorNo"] == [ACCOUNT] and request.query["networkid_st"] == ["a&b c"]
    assert desk.on_error == []


def test_refusals_and_failures(case):
    env, api, desk, operation, route = case
    import velmora.core.error as error
    prefix = "query_reply - " if operation == "query_reply" else "query_match - Exception "
    refused = getattr(desk, operation)("0000000", 10, "", "", "", "")
    assert (refused.ok, refused.error, refused.data) == (False, error.Error.MSG005, None)
    api.answer(route, Reply(status=500, body="down"))
    failed = getattr(desk, operation)(ACCOUNT, 10, "", "", "", "")
    assert (failed.ok, failed.error, failed.data) == (False, "down", None)
    api.answer(route, Reply(status=404))
    empty = getattr(desk, operation)(ACCOUNT, 10, "", "", "", "")
    assert (empty.ok, empty.error, empty.data) == (False, f"HTTP 404 from {api.url}{ROOT}{route}", None)
    api.answer(route, Reply(body=[{"brokerid": "x"}]))
    broken = getattr(desk, operation)(ACCOUNT, 10, "", "", "", "")
    assert (broken.ok, broken.data) == (False, None) and broken.error == "reply has no investoracno"
    api.answer(route, Reply(body="<html>"))
    garbled = getattr(desk, operation)(ACCOUNT, 10, "", "", "", "")
    assert (garbled.ok, garbled.error, garbled.data) == (False, "reply is not JSON", None)
    assert desk.on_error == [prefix + error.Error.MSG005, prefix + "down", prefix + empty.error,
                             f"{operation} - Exception reply has no investoracno",
                             f"{operation} - Exception reply is not JSON"]
    lines = env.log_lines(desk)
    assert f"{operation} actno0000000 num_of_query10 network_id_start network_id_end begin_order_time " \
           "end_order_time begin" in lines
    assert f"{operation} -Exception reply has no investoracno" in lines


def test_a_desk_that_is_not_started_refuses_without_a_log(in_tmp_cwd):
    import velmora.core.error as error
    for variant in VARIANTS:
        desk = variant.desk()
        for operation in ("query_reply", "query_match"):
            response = getattr(desk, operation)(ACCOUNT, 10, "", "", "", "")
            assert (response.ok, response.error, response.data) == (False, error.Error.MSG011, None)
    assert not (in_tmp_cwd / "logs").exists()


def test_queries_draw_on_the_request_budget(case):
    env, api, desk, operation, route = case
    import velmora.core.error as error
    desk._limmiter = sys.modules[type(desk).__module__].Limiter(2, 60000)
    api.history[route] = []
    assert getattr(desk, operation)(ACCOUNT, 10, "", "", "", "").ok
    assert desk._limmiter.check_count_by_minute()  # the second of two: the query took the first
    refused = getattr(desk, operation)(ACCOUNT, 10, "", "", "", "")
    assert (refused.ok, refused.error, refused.data) == (False, error.Error.MSG012, None)
    assert len(api.requests_to(route)) == 1
