"""Subscriptions: register frames byte for byte, the registry, refusals, failures and log lines."""
import pytest

from sim.stockquote import (
    DATA01,
    DATA06,
    DATA10,
    DATA12,
    HEAD_REG,
    HEAD_UNREG,
    OTC_DATA01,
    OTC_DATA06,
    OTC_DATA11,
    OTC_DATA12,
)
from velmora.core.error import Error
from velmora.quote.stockfeed import StockFeed

from .conftest import USERID, Errors, log_lines

# operation: (head, request codes in order, log tag, failure text)
OPERATIONS = {
    "sub_stock": (HEAD_REG, [DATA01, DATA06, DATA12], "sub_stock item", "註冊發生失敗 "),
    "unsub_stock": (HEAD_UNREG, [DATA01, DATA06, DATA12], "unsub_stock  item", "反註冊發生失敗 "),
    "sub_otc": (HEAD_REG, [OTC_DATA01, OTC_DATA06, OTC_DATA11], "sub_otc item", "註冊發生失敗 "),
    "unsub_otc": (HEAD_UNREG, [OTC_DATA01, OTC_DATA06, OTC_DATA11], "unsub_otc  item", "反註冊發生失敗 "),
    "sub_index": (HEAD_REG, [DATA10], "subscribe item", "註冊商品發生失敗 "),
    "unsub_index": (HEAD_UNREG, [DATA10], "unsub_index item", "反註冊指數發生失敗 "),
    "sub_otc_index": (HEAD_REG, [OTC_DATA12], "subscribe item", "註冊商品發生失敗 "),
    "unsub_otc_index": (HEAD_UNREG, [OTC_DATA12], "unsub_otc_index item", "反註冊櫃買發生失敗 "),
}


def expected_frame(head, transcode, code):
    """A request frame as the server expects it, with the time field left blank."""
    body = bytes([transcode]) + b"  " + code.ljust(20).encode()
    header = head + b" " * 9 + b" " * 18 + USERID.encode().ljust(18) + b"  " + len(body).to_bytes(2, "big")
    return header + body + b"\xaa"


def untimed(raw):
    return raw[:1] + b" " * 9 + raw[10:]


@pytest.mark.parametrize("name", OPERATIONS)
def test_frames_byte_for_byte_and_log_lines(feed, stock_server, in_tmp_cwd, name):
    head, codes, tag, _ = OPERATIONS[name]
    assert getattr(feed, name)("2330") == (True, "")
    sent = stock_server.wait_for(lambda: len(stock_server.registrations) == len(codes) and stock_server.registrations)
    assert [untimed(r.raw) for r in sent] == [expected_frame(head, c, "2330") for c in codes]
    assert all(r.raw[1:10].isdigit() for r in sent)
    feed.logger.close()
    assert log_lines(in_tmp_cwd)[-2:] == [tag + "2330 begin", tag + "2330 finished"]
    assert feed.on_error == []


def test_long_and_empty_codes_go_out_unchanged(feed, stock_server):
    assert feed.sub_index("") == (True, "")
    assert feed.sub_index("X" * 25) == (True, "")
    frames = stock_server.wait_for(lambda: len(stock_server.registrations) == 2 and stock_server.registrations)
    assert [untimed(r.raw) for r in frames] == [expected_frame(HEAD_REG, DATA10, ""),
                                                expected_frame(HEAD_REG, DATA10, "X" * 25)]
    assert feed.get_subscribe() == ["", "X" * 25]


def test_one_registry_of_bare_codes(feed):
    steps = [("sub_stock", "2330"), ("sub_stock", "2330"), ("sub_otc", "2330"), ("sub_index", "IX0103"),
             ("sub_otc_index", "IX0103"), ("sub_otc", "5483"), ("unsub_stock", "9999")]
    for name, code in steps:
        assert getattr(feed, name)(code) == (True, "")
    assert feed.get_subscribe() == ["2330", "IX0103", "5483"]
    registry = feed.subscribes
    feed.unsub_otc("2330")              # any withdrawal takes the code out, whatever kind put it in
    feed.unsub_index("IX0103")
    feed.sub_stock("2330")              # back at the end
    assert feed.get_subscribe() is registry and registry == ["5483", "2330"]


@pytest.mark.parametrize("name", OPERATIONS)
def test_refusals_and_type_errors(name, in_tmp_cwd):
    feed = StockFeed()
    feed.on_error = Errors()
    assert getattr(feed, name)("2330") == (False, Error.MSG011)
    assert feed.on_error == [Error.MSG011] and feed.subscribes == [] and feed.get_subscribe() is None
    for wrong in (None, 2330, b"2330"):
        ok, text = getattr(feed, name)(wrong)
        assert not ok and text.endswith("值的型別不符: item 應為文字")
    assert feed.on_error[0] == Error.MSG011 and len(feed.on_error) == 4
    feed.on_error = None
    assert getattr(feed, name)(item="2330") == (False, Error.MSG011)   # no on_error, no log: nothing raised


@pytest.mark.parametrize("name", OPERATIONS)
def test_a_link_without_socket_fails_and_keeps_the_registry(start_feed, in_tmp_cwd, name):
    feed = start_feed(connected=False, stockfeed_default_serverip=None)
    feed.subscribes.append("keep")
    _, _, tag, failure = OPERATIONS[name]
    ok, text = getattr(feed, name)("keep" if name.startswith("unsub") else "2330")
    assert not ok and text.startswith(failure) and len(text) > len(failure)
    error = text[len(failure):]
    prefix = tag.split(" ")[0] + " -Exception "
    assert feed.on_error == ["不允許連線", prefix + error]
    assert feed.subscribes == ["keep"]
    feed.logger.close()
    assert log_lines(in_tmp_cwd)[-1] == prefix + error and not any("finished" in line for line in log_lines(in_tmp_cwd))


def test_on_error_raising_on_a_refusal_takes_the_failure_path():
    feed = StockFeed()
    seen = []

    def on_error(text):
        seen.append(text)
        if len(seen) == 1:
            raise RuntimeError("refused once")

    feed.on_error = on_error
    assert feed.sub_stock("2330") == (False, "註冊發生失敗 refused once")
    assert seen == [Error.MSG011, "sub_stock -Exception refused once"]


def test_get_subscribe_logs_two_lines(feed, in_tmp_cwd):
    feed.sub_stock("2330")
    assert feed.get_subscribe() == ["2330"]
    feed.logger.close()
    assert log_lines(in_tmp_cwd)[-2:] == ["get_subscribe begin", "get_subscribe 1"]
