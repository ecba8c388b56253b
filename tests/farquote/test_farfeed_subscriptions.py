"""Contract subscriptions: exact frames, the registry, its cap, refusals, registration again on connect."""
import threading

import pytest

import velmora.quote.farfeed as farfeed
from sim.farquote import HEAD_REG, HEAD_UNREG, Contract
from support import wait_until
from velmora.core.error import Error
from velmora.quote.farrecs import FContract

from .conftest import ES, NQ, USERID, log_lines

CALL = Contract("CME", "OQ", "202509", "C", "21000")


def masked(raw):
    """A frame without its time field (bytes 1 to 9), which differs per call."""
    return raw[:1] + raw[10:]


def expected(head, c):
    """Head, blank sequences, user id, length; then "PT", exchange, symbol, ym, cp and strike joined by 0x01."""
    body = "\x01".join(["PT", *c.key]).encode()
    return head + b" " * 18 + USERID.encode().ljust(20) + len(body).to_bytes(2, "big") + body + b"\n"


def entry(c):
    return FContract(c.exchange, c.symbol, c.ym, c.strike, c.cp, 0, 0)


@pytest.mark.parametrize("contract", [NQ, CALL], ids=["future", "option"])
def test_subscribe_then_unsubscribe_frames_and_registry(feed, quote_server, contract):
    assert feed.subscribe(*contract.key) == (True, "")
    assert feed.subscribe(exchange=contract.exchange, symbol=contract.symbol, ym=contract.ym, strike=contract.strike,
                          cp=contract.cp) == (True, "")  # sent again, one entry
    quote_server.wait_for(lambda: len(quote_server.registrations) == 2)
    assert [masked(r.raw) for r in quote_server.registrations] == [expected(HEAD_REG, contract)] * 2
    assert feed.subscribes == [entry(contract)]
    assert feed.subscribes[0].cp == contract.cp and feed.subscribes[0].strike == contract.strike
    quote_server.forget()
    assert feed.unsubscribe(*contract.key) == (True, "")
    assert feed.unsubscribe(*contract.key) == (True, "")  # not subscribed: still sent
    quote_server.wait_for(lambda: len(quote_server.registrations) == 2)
    assert [masked(r.raw) for r in quote_server.registrations] == [expected(HEAD_UNREG, contract)] * 2
    assert feed.subscribes == [] and not feed.on_error


def test_empty_strike_ends_the_body_with_cp_and_a_separator(feed, quote_server):
    feed.subscribe(*NQ.key)
    raw = quote_server.wait_for(lambda: quote_server.registrations)[0].raw
    assert raw.endswith(b"\x01F\x01\n")


def test_log_lines_and_get_subscribe(feed, quote_server, in_tmp_cwd):
    feed.subscribe(*NQ.key)
    feed.unsubscribe(*ES.key)
    registry = feed.get_subscribe()
    assert registry is feed.subscribes and registry == [entry(NQ)]
    feed.close()
    assert registry == [entry(NQ)] and feed.subscribes == [] and feed.get_subscribe() is None
    assert log_lines(in_tmp_cwd)[2:] == [
        "subscribe exchangeCME symbolNQ ym202509 cpF strikebegin",
        "subscribe exchangeCME symbolNQ ym202509 cpF strike finished",
        "unsubscribe_ exchangeCME symbolES ym202512 cpF strikebegin",
        "unsubscribe_ exchangeCME symbolES ym202512 cpF strike finished",
        "get_subscribe begin", "get_subscribe 1"]


def test_the_registry_cap(start_feed, quote_server):
    feed = start_feed(fqoute_max_reg_counts=1)
    assert feed.subscribe(*NQ.key) == (True, "")
    for contract in (ES, NQ):  # full: also for a contract already held
        assert feed.subscribe(*contract.key) == (False, Error.MSG013)
    assert feed.on_error == [Error.MSG013] * 2 and feed.subscribes == [entry(NQ)]
    assert len(quote_server.wait_for(lambda: quote_server.registrations)) == 1
    feed._usersettings.fqoute_max_reg_counts = 0
    feed.subscribes.clear()
    assert feed.subscribe(*NQ.key) == (False, Error.MSG013)


@pytest.mark.parametrize("known, outcome", [(False, (False, "商品不存在")), (0, (False, "商品不存在")),
                                             (None, (True, "")), ("yes", (True, ""))])
def test_check_symbol_decides_subscribe_only(feed, quote_server, monkeypatch, known, outcome):
    calls = []

    class Common:
        @staticmethod
        def check_symbol(exchange, symbol):
            calls.append((exchange, symbol))
            return known

    monkeypatch.setattr(farfeed, "Common", Common)
    assert feed.subscribe(*NQ.key) == outcome
    assert feed.unsubscribe(*ES.key) == (True, "")  # no check
    assert calls == [("CME", "NQ")] and not feed.on_error
    quote_server.wait_for(lambda: len(quote_server.registrations) == (2 if outcome[0] else 1))


@pytest.mark.parametrize("args, name", [
    ((1, "NQ", "202509", "F", ""), "exchange"),
    (("CME", "NQ", "202509", "F", None), "strike"),
])
def test_arguments_of_another_kind_are_refused_in_words(feed, quote_server, args, name):
    for operation, prefix, failure in ((feed.subscribe, "subscribe_tradebidoffer", "註冊商品發生失敗 "),
                                       (feed.unsubscribe, "unsubscribe_tradebidoffer", "反註冊發生失敗 ")):
        refusal = f"值的型別不符: {name} 應為文字"
        assert operation(*args) == (False, failure + refusal)
        assert feed.on_error[-1] == f"{prefix} -Exception {refusal}"
    assert feed.subscribes == [] and quote_server.registrations == []


def test_a_str_subclass_is_kept_as_its_plain_text(feed, quote_server):
    month = type("S", (str,), {})("202509")
    assert feed.subscribe("CME", "NQ", month, "F", "") == (True, "")
    assert type(feed.subscribes[0].ym) is str and feed.subscribes[0].ym == "202509"


def test_refusals_and_failures_as_values(start_feed, quote_server):
    idle = farfeed.FarFeed()
    assert idle.subscribe(*NQ.key) == (False, Error.MSG011) and idle.get_subscribe() is None
    feed = start_feed(connected=False, farfeed_default_serverport=quote_server.port, userid=5)
    ok, text = feed.subscribe(*NQ.key)
    assert not ok and text.startswith("註冊商品發生失敗 ")
    assert feed.on_error[-1].startswith("subscribe_tradebidoffer -Exception ")
    ok, text = feed.unsubscribe(*NQ.key)
    assert not ok and text.startswith("反註冊發生失敗 ")
    assert feed.on_error[-1].startswith("unsubscribe_tradebidoffer -Exception ")
    assert feed.subscribes == []


def test_a_field_separator_is_refused_before_a_frame_is_built(feed, quote_server):
    ok, text = feed.subscribe("CME", "N\x01Q", "202509", "F", "")
    assert not ok and "U+0001" in text and feed.subscribes == []
    assert quote_server.registrations == []


def test_reconnect_registers_exactly_the_registry_again(feed, quote_server):
    for c in (NQ, ES, CALL):
        feed.subscribe(*c.key)
    feed.unsubscribe(*ES.key)
    quote_server.wait_for(lambda: len(quote_server.registrations) == 4)
    quote_server.forget()
    logins = len(quote_server.logins)
    feed._streamlink.reconnect_interval = 0.2
    quote_server.drop()
    quote_server.wait_for(lambda: len(quote_server.logins) > logins and len(quote_server.registrations) == 2,
                          timeout=15)
    assert [masked(r.raw) for r in quote_server.registrations] == [expected(HEAD_REG, NQ), expected(HEAD_REG, CALL)]


def test_a_bad_entry_is_reported_and_skipped(feed, quote_server):
    feed.subscribe(*NQ.key)
    feed.subscribes.insert(0, "not a contract")
    feed.subscribes.append(entry(ES))
    quote_server.wait_for(lambda: quote_server.registrations)
    quote_server.forget()
    connected = threading.Event()
    feed.on_connected = connected.set
    feed._streamlink.reconnect_interval = 0.2
    quote_server.drop()
    wait_until(connected.is_set, timeout=15)
    assert [r.contract for r in quote_server.wait_for(lambda: len(quote_server.registrations) == 2 and
                                                      quote_server.registrations)] == [NQ, ES]
    assert [t for t in feed.on_error if t.startswith("streamlink_on_connected -Exception ")] == [
        "streamlink_on_connected -Exception 'str' object has no attribute 'exchage'"]


def test_a_subscribe_during_the_connect_handler_is_registered_once(feed, quote_server):
    feed.subscribe(*NQ.key)
    quote_server.wait_for(lambda: quote_server.registrations)
    results = []
    feed.on_connected = lambda: results.append(feed.subscribe(*ES.key))
    quote_server.forget()
    feed._streamlink.reconnect_interval = 0.2
    quote_server.drop()
    wait_until(lambda: results, timeout=10)
    quote_server.wait_for(lambda: len(quote_server.registrations) >= 2)
    assert results == [(True, "")] and [r.contract for r in quote_server.registrations] == [NQ, ES]


def test_the_registry_keeps_subscription_order_by_contract(feed, quote_server):
    """Contracts are records that compare by their fields: a repeat adds nothing, an unsubscribe takes out that
    contract wherever it stands, and the rest keep their order."""
    contracts = [Contract("CME", symbol, "202509") for symbol in ("NQ", "ES", "YM", "RTY")]
    for c in contracts + contracts[:1]:
        assert feed.subscribe(*c.key) == (True, "")
    feed.unsubscribe(*contracts[1].key)
    assert [entry.symbol for entry in feed.get_subscribe()] == ["NQ", "YM", "RTY"]
