"""The simulated account service checks every envelope it receives."""
import pytest

from sim.account import envelope
from sim.httpserver import Reply
from velmora.core.weblink import WebLink


@pytest.mark.parametrize("function, systemcode, body, why", [
    ("107", "API", {"TAG0": "1234567"}, "BODY members ['TAG0']"),
    ("103", "API", {"TAG1": "", "TAG0": "", "TAG2": "", "TAG3": "", "TAG4": "", "TAG5": ""}, "BODY members"),
    ("999", "API", {}, "FUNCTION '999'"),
    ("009", "XYZ", {"TAG0": "", "TAG1": "", "TAG2": "", "TAG3": ""}, "SYSTEMCODE 'XYZ'"),
])
def test_an_envelope_that_fails_a_check_is_refused(service, function, systemcode, body, why):
    reply = WebLink(service.url, "/WS_GetJson", systemcode).query(function, body)
    assert reply.ok is False and reply.errormessage.startswith(f"輸入格式錯誤: {why}")
    assert service.rejected[-1].startswith(why) and service.received == []


def test_connection_tests_and_scripts(service):
    link = WebLink(service.url, "/WS_GetJson")
    assert link.connect_test().ok and service.tests == 1
    service.test_status = 503
    assert link.connect_test().statuscode == 503
    body = {"TAG0": "1", "TAG1": "C", "TAG2": "G", "TAG3": ""}
    service.script("009", rows=[{"TAG0": "x"}])
    assert link.query("009", body).data == [{"TAG0": "x"}]
    service.script("009", code="1", message="查無資料")
    assert link.query("009", body).errormessage == "查無資料"
    service.script("009", raw="{not json")
    assert link.query("009", body).ok is False
    service.unscript()
    assert link.query("009", body).data[0]["TAG37"] == "1"  # typical: the account of the request
    assert [r.function for r in service.received] == ["009"] * 4


def test_envelope_helper_matches_the_reply_shape(service):
    service.server.route("/WS_GetJson", Reply(body=envelope("107", "0", {"DATA": []})), method="POST")
    assert WebLink(service.url, "/WS_GetJson").query("107", {}).data == []
