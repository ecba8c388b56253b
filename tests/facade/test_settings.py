"""The login settings record and its account record."""
import pytest

import velmora.velmora as vm
from sim.webapi import login_reply

RENAMED = {"dqoute_server_list": "homefeed_server_list", "fqoute_server_list": "farfeed_server_list",
           "api_intervalseconds": "intervalSeconds", "api_currenversion": "api_currenvesion"}
MAPS = {"accounts", "homebook_server_list", "farbook_server_list", "homedesk_server_list",
        "fardesk_server_list", "dqoute_server_list", "fqoute_server_list"}


class Sub(dict):
    pass


def test_every_reply_value_is_stored_unchanged():
    reply = login_reply(servers={"homefeed": ("10.0.0.1", 9001)}, checkmode=1,
                        technical_analysis_token=None, extra="ignored")
    settings = vm.UserSettings(reply)
    assert list(vars(settings))[:4] == ["url", "ca_path", "ca_password", "userid"]
    assert (settings.url, settings.ca_path, settings.ca_password) == ("", "", "")
    for key, value in reply.items():
        if key not in MAPS and key != "extra":
            assert getattr(settings, RENAMED.get(key, key)) is value
    assert not hasattr(settings, "extra") and settings.stockfeed_server_list == {}
    assert settings.homefeed_default_serverport == 9001 and settings.checkmode == 1


def test_lists_become_maps_in_reply_order():
    accounts = [{"company": "F1", "actno": "A", "signid": "S", "alloworder": True, "groupno": "1"},
                {"company": "F2", "actno": "B", "signid": "S", "alloworder": False, "groupno": "2"},
                {"company": "F3", "actno": "A", "signid": "S", "alloworder": True, "groupno": "3"}]
    servers = [{"name": "q1", "ip": "h1", "port": 1}, {"name": "q2", "ip": "h2", "port": 2}]
    settings = vm.UserSettings(
        login_reply(accounts=accounts, dqoute_server_list=servers, stockfeed_server_list=servers)
    )
    assert list(settings.accounts) == ["A", "B"]
    assert settings.accounts["A"].company == "F3"  # the later record, in the first place
    assert type(settings.accounts["B"]) is vm.account and settings.accounts["B"].alloworder is False
    listed = [(s.name, s.ip, s.port) for s in settings.homefeed_server_list.values()]
    assert listed == [("q1", "h1", 1), ("q2", "h2", 2)]
    assert type(settings.homefeed_server_list["q1"]) is vm.Server
    assert settings.stockfeed_server_list == {}


@pytest.mark.parametrize("data", [[], "text", None, Sub(login_reply())], ids=["list", "str", "None", "dict-subclass"])
def test_refuses_anything_but_a_dict(data):
    with pytest.raises(TypeError, match=r"^Argument 'data' has incorrect type \(expected dict, got "):
        vm.UserSettings(data)


@pytest.mark.parametrize("missing, reported", [
    (["technical_analysis_token"], "technical_analysis_token"),
    (["userid", "accounts"], "userid"),
    (["api_currenversion"], "api_currenversion"),
    (["fqoute_server_list"], "fqoute_server_list"),
])
def test_first_missing_key_is_reported(missing, reported):
    reply = login_reply()
    for key in missing:
        del reply[key]
    with pytest.raises(KeyError) as caught:
        vm.UserSettings(reply)
    assert str(caught.value) == f"'{reported}'"


@pytest.mark.parametrize("change, error", [
    ({"accounts": None}, TypeError),
    ({"accounts": [["not", "a", "dict"]]}, TypeError),
    ({"accounts": [{"company": "F1", "actno": "A"}]}, KeyError),
    ({"homedesk_server_list": [{"name": "x", "ip": "h"}]}, KeyError),
])
def test_bad_lists_fail(change, error):
    with pytest.raises(error):
        vm.UserSettings(login_reply(**change))


def test_account_record():
    data = {"company": "F1", "actno": "A", "signid": "S", "alloworder": 0, "groupno": None, "x": 1}
    record = vm.account(data=data)
    assert vars(record) == {k: data[k] for k in ("company", "actno", "signid", "alloworder", "groupno")}
    with pytest.raises(KeyError, match="signid"):
        vm.account({"company": "F1", "actno": "A"})
    with pytest.raises(TypeError):
        vm.account(Sub(data))
