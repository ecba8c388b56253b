"""Subscriptions: exact frames, registries, limits and refusals."""
import pytest

from velmora.core.error import Error
from velmora.core.framespec import QuoteSpec

from .conftest import USERID, log_lines

REG, UNREG = QuoteSpec.REG_ITEM, QuoteSpec.UNREG_ITEM
TRADE_REGISTRIES = ["i020_subscribes", "i080_subscribes", "i022_subscribes", "i082_subscribes"]


def masked(raw):
    """A frame without its time field (bytes 1 to 9), which differs per call."""
    return raw[:1] + raw[10:]


def plain(head, code, productid, kind="1"):
    return masked(QuoteSpec.data(USERID, head, code, kind, productid))


def xframe(head, code, productid, kind="1"):
    return masked(QuoteSpec.xdata(USERID, head, code, kind, productid))


# (operation, arguments, frames sent in order, registries holding the id afterwards)
CASES = {
    "trade, bid and offer": ("subscribe_trade_bid_offer", ("MXFG5",),
                             [plain(REG, c, "MXFG5") for c in ("20", "80", "22", "82")], TRADE_REGISTRIES),
    "five characters with X is plain": ("subscribe_trade_bid_offer", ("MXFGX",),
                                        [plain(REG, c, "MXFGX") for c in ("20", "80", "22", "82")],
                                        TRADE_REGISTRIES),
    "X product": ("subscribe_trade_bid_offer", ("MXFGX5",),
                  [xframe(REG, "X020", "MXFGX5"), xframe(REG, "X080", "MXFGX5")], TRADE_REGISTRIES),
    "lower-case x product": ("subscribe_trade_bid_offer", ("mxfgx5",),
                             [xframe(REG, "X020", "mxfgx5"), xframe(REG, "X080", "mxfgx5")], TRADE_REGISTRIES),
    "high and low": ("subscribe_high_low", ("TXO21000G5",), [plain(REG, "21", "TXO21000G5", "2")],
                     ["i021_subscribes"]),
    "high and low of an X product": ("subscribe_high_low", ("MXFGX5",), [xframe(REG, "X021", "MXFGX5")],
                                     ["i021_subscribes"]),
    "open of an X product is plain": ("subscribe_open", ("MXFGX5",), [plain(REG, "23", "MXFGX5")],
                                      ["i023_subscribes"]),
    "settlement": ("subscribe_settle", ("MXFG5",), [plain(REG, "72", "MXFG5")], ["i072_subscribes"]),
    "index with the caller's kind": ("subscribe_index_data", ("9", "TXF"), [plain(REG, "60", "TXF", "9")],
                                     ["i060_subscribes"]),
    "index X product": ("subscribe_index_data", ("1", "TXFAX1"), [xframe(REG, "X060", "TXFAX1")],
                        ["i060_subscribes"]),
}


@pytest.mark.parametrize("operation, args, frames, registries", CASES.values(), ids=CASES.keys())
def test_subscribe_then_unsubscribe(feed, quote_server, operation, args, frames, registries):
    assert getattr(feed, operation)(*args) == (True, "")
    quote_server.wait_for(lambda: len(quote_server.registrations) == len(frames))
    assert [masked(r.raw) for r in quote_server.registrations] == frames
    entry = args[-1]
    assert [name for name in vars(feed) if name.endswith("_subscribes") and entry in getattr(feed, name)] == \
        sorted(registries, key=list(vars(feed)).index)
    quote_server.forget()
    assert getattr(feed, "un" + operation)(*args) == (True, "")
    unregistered = [f[:1].replace(REG, UNREG) + f[1:] for f in frames]
    quote_server.wait_for(lambda: len(quote_server.registrations) == len(frames))
    assert [masked(r.raw) for r in quote_server.registrations] == unregistered
    assert not any(entry in getattr(feed, name) for name in registries)


def test_log_lines_and_repeats(feed, quote_server, in_tmp_cwd):
    assert feed.subscribe_trade_bid_offer("MXFG5") == (True, "")
    assert feed.subscribe_trade_bid_offer("MXFG5") == (True, "")  # frames again, one entry
    assert feed.subscribe_index_data("2", "TXF") == (True, "")
    assert feed.unsubscribe_index_data("2", "TXF") == (True, "")
    assert feed.unsubscribe_high_low("NEVER") == (True, "")         # never subscribed: still sent
    quote_server.wait_for(lambda: len(quote_server.registrations) == 11)
    assert feed.i020_subscribes == ["MXFG5"] and feed.get_subscribe_trade_bid_offer() is feed.i020_subscribes
    feed.logger.close()
    assert log_lines(in_tmp_cwd)[2:] == [
        "subscribe_tradebidoffer productidMXFG5 begin", "subscribe_tradebidoffer productidMXFG5 finished",
        "subscribe_tradebidoffer productidMXFG5 begin", "subscribe_tradebidoffer productidMXFG5 finished",
        "subscribe_indexdata kind2 indexTXF begin", "subscribe_indexdata kind2 indexTXF fineshed",
        "unsubscribe_indexdata kind2 indexTXF begin", "unsubscribe_indexdata kind2 indexTXF fineshed",
        "unsubscribe_highlow productidNEVER begin", "unsubscribe_highlow productidNEVER finished",
        "get_subscribe_tradebidoffer", "get_subscribe_tradebidoffer 1"]


@pytest.mark.parametrize("limit, accepted", [(2, 2), (0, 0)])
def test_registry_limit(start_feed, quote_server, limit, accepted):
    feed = start_feed(dqoute_max_reg_counts=limit)
    products = ["MXFG5", "TXFG5", "EXFG5"]
    results = [feed.subscribe_high_low(p) for p in products]
    assert results == [(True, "")] * accepted + [(False, Error.MSG013)] * (3 - accepted)
    assert feed.subscribe_high_low(products[0]) == (False, Error.MSG013)  # full: even a known product
    assert feed.subscribe_open("MXFG5") == ((True, "") if limit else (False, Error.MSG013))  # own registry
    assert feed.i021_subscribes == products[:accepted]
    assert feed.on_error == [Error.MSG013] * (4 - accepted + (0 if limit else 1))


def test_disabled_client_refuses_everything(start_feed, quote_server, in_tmp_cwd):
    feed = start_feed(connected=False, auth_homefeed=False)
    for operation in ("subscribe_trade_bid_offer", "unsubscribe_settle", "subscribe_open"):
        assert getattr(feed, operation)("MXFG5") == (False, Error.MSG011)
    assert feed.subscribe_index_data("1", "TXF") == (False, Error.MSG011)
    feed.on_error = None
    assert feed.unsubscribe_index_data("1", "TXF") == (False, Error.MSG011)
    assert feed.get_subscribe_highlow() == [] and feed.get_subscribe_highlow() is not feed.i021_subscribes
    feed.logger.close()
    assert log_lines(in_tmp_cwd) == [] and quote_server.registrations == []


def test_failures_leave_registries_untouched(start_feed, quote_server):
    feed = start_feed(connected=False, homefeed_default_serverip=None)  # enabled, never connected
    ok, text = feed.subscribe_trade_bid_offer("MXFG5")
    assert not ok and text.startswith("註冊發生失敗 ")
    assert feed.on_error == ["不允許連線", "subscribe_tradebidoffer -Exception " + text[len("註冊發生失敗 "):]]
    ok, text = feed.unsubscribe_trade_bid_offer("MXFG5")
    assert not ok and text.startswith("反註冊發生錯誤 ")
    assert all(getattr(feed, name) == [] for name in TRADE_REGISTRIES)


def test_field_separator_is_refused_before_any_frame(feed, quote_server):
    ok, text = feed.subscribe_high_low("MX\x01FG5")
    assert not ok and text.startswith("註冊發生失敗 ") and feed.i021_subscribes == []
    assert feed.subscribe_index_data("1\x01", "TXF")[0] is False
    feed.subscribe_open("MXFG5")
    quote_server.wait_for(lambda: quote_server.registrations)
    assert [r.code for r in quote_server.registrations] == ["23"]


# Failures cross as values: None and wrong-kind arguments too, like any other bad argument.
BAD_ARGUMENTS = {
    "subscribe None": (lambda f: f.subscribe_trade_bid_offer(None), "註冊發生失敗 "),
    "subscribe a number": (lambda f: f.subscribe_trade_bid_offer(123), "註冊發生失敗 "),
    "unsubscribe None": (lambda f: f.unsubscribe_high_low(None), "反註冊發生失敗 "),
    "index None": (lambda f: f.subscribe_index_data(None, None), "註冊發生失敗 "),
}


@pytest.mark.parametrize("call, prefix", BAD_ARGUMENTS.values(), ids=BAD_ARGUMENTS.keys())
def test_bad_arguments_are_reported_as_values(feed, quote_server, call, prefix):
    ok, text = call(feed)
    assert ok is False and text.startswith(prefix) and len(feed.on_error) == 1
    assert quote_server.registrations == []


def test_registries_keep_subscription_order_and_follow_what_users_do_to_them(feed, quote_server):
    ids = [f"TXF{n:02d}" for n in range(6)]
    for productid in ids:
        feed.subscribe_high_low(productid)
    feed.unsubscribe_high_low(ids[2])
    feed.subscribe_high_low(ids[0])  # a repeat adds nothing
    assert feed.get_subscribe_highlow() == ids[:2] + ids[3:]
    registry = feed.i021_subscribes
    registry.remove(ids[4])  # a user's own changes are seen
    feed.subscribe_high_low(ids[4])
    registry.insert(0, "MINE")
    feed.unsubscribe_high_low("MINE")
    assert feed.get_subscribe_highlow() == [ids[0], ids[1], ids[3], ids[5], ids[4]]
    feed.i021_subscribes = ["A", "B"]  # and a registry put in its place
    feed.subscribe_high_low("B")
    feed.unsubscribe_high_low("A")
    assert feed.get_subscribe_highlow() == ["B"]
