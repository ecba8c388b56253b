"""The message handler: Big5 bodies, packages and columns, replies to queues and
pushes to callbacks, one table of frames each."""
import pytest

import velmora.quote.stockfeed as stockfeed
import velmora.quote.stockrecs as recs
from sim.stockquote import BASE, HEAD_REAL, HEAD_REPLY, INDEX, OPEN_CLOSE, TICK, body, frame, package, with_code
from support.clients import boom, recording_client

ERR = "streamlink_on_message -Exception "
CALLBACKS = {"1": "on_base_data", "22": "on_otc_base_data", "6": "on_tick_data", "27": "on_otc_tick_data",
             "10": "on_index_data", "33": "on_otc_index_data", "12": "on_tick_data_open_close",
             "32": "on_otc_tick_data_open_close"}
QUEUES = {"1": "base_data_queue", "22": "otc_base_data_queue", "6": "tick_data_queue", "27": "tick_data_queue",
          "10": "index_data_queue", "33": "index_data_queue", "12": "tick_data_open_close_queue",
          "32": "tick_data_open_close_queue"}
ROWS = {"1": (recs.BaseData, BASE), "22": (recs.OTCBaseData, BASE), "6": (recs.TickData, TICK),
        "27": (recs.TickData, TICK), "10": (recs.IndexData, INDEX), "33": (recs.IndexData, INDEX),
        "12": (recs.TickDataOpenClose, OPEN_CLOSE), "32": (recs.TickDataOpenClose, OPEN_CLOSE)}


def pkg(code, row=None):
    return package(code, ROWS[code][1] if row is None else row)


def rec(code, row=None):
    cls, default = ROWS[code]
    return cls(default if row is None else row)


def push(*packages):
    return frame(HEAD_REAL, body(*packages))


def reply(*packages):
    return frame(HEAD_REPLY, body(*packages))


def drain(queue):
    items = []
    while not queue.empty():
        items.append(queue.get_nowait())
    return items


@pytest.fixture
def client():
    """An idle client whose push callbacks record (callback name, record)."""
    return recording_client(stockfeed.StockFeed, CALLBACKS.values())


FOUR = with_code(BASE, "四維")  # 四 is A5 7C in Big5: its second byte is "|"
BAD_BIG5 = frame(HEAD_REAL, body(pkg("10")) + b"|\xa5")   # a lead byte without its trail, at 25

# (frames, callbacks replaced, expected calls, expected error texts)
PUSH_CASES = {
    "every code to its callback": ([push(*(pkg(c) for c in CALLBACKS))], {},
                                   [(CALLBACKS[c], rec(c)) for c in CALLBACKS], []),
    "codes that yield nothing": ([push(pkg("6").replace("6", "3", 1), package("24", TICK), package("", TICK),
                                       package(" 6", TICK), package("6 ", TICK), pkg("10"))], {},
                                 [("on_index_data", rec("10"))], []),
    "empty packages and a code alone": ([push("", pkg("10"), "", "6", "6\x01"), push(pkg("33"), "")], {},
                                        [("on_index_data", rec("10")), ("on_otc_index_data", rec("33"))],
                                        [ERR + "list index out of range"]),
    "四 in a column": ([push(pkg("1", FOUR), pkg("10"))], {},
                      [("on_base_data", rec("1", FOUR)), ("on_index_data", rec("10"))], []),
    "unset callback builds nothing": ([push(package("6", ["bad"]), pkg("10"))], {"on_tick_data": None},
                                      [("on_index_data", rec("10"))], []),
    # One bad package or raising callback is reported; the rest of the frame still arrives.
    "raising callback": ([push(pkg("6"), pkg("10"), pkg("33"))], {"on_index_data": boom},
                         [("on_tick_data", rec("6")), ("on_otc_index_data", rec("33"))], [ERR + "boom"]),
    "short row": ([push(package("6", TICK[:-1]), pkg("10"))], {}, [("on_index_data", rec("10"))],
                  [ERR + "list index out of range"]),
    "unconvertible column": ([push(package("10", ["IX0001", "1", "abc"]), pkg("10"))], {},
                             [("on_index_data", rec("10"))], [ERR + "could not convert string to float: 'abc'"]),
    "invalid Big5 fails the whole frame": ([BAD_BIG5, push(pkg("10"))], {}, [("on_index_data", rec("10"))],
                                           [ERR + "'big5' codec can't decode byte 0xa5 in position 25: "
                                                  "incomplete multibyte sequence"]),
    "short frame, empty body, other heads": ([b"\xa8short", frame(HEAD_REAL), b"\xa3" + push(pkg("10"))[1:],
                                              b"\xa6" + push(pkg("10"))[1:]], {}, [],
                                             [ERR + "unpack requires a buffer of 50 bytes"]),
    "the last byte goes whatever it is": ([push(pkg("10"))[:-1] + b"7"], {}, [("on_index_data", rec("10"))], []),
}


@pytest.mark.parametrize("frames, replaced, calls, errors", PUSH_CASES.values(), ids=PUSH_CASES.keys())
def test_pushes(client, frames, replaced, calls, errors):
    for name, callback in replaced.items():
        setattr(client, name, callback)
    for f in frames:
        client._streamlink_on_message(f)
    assert client.calls == calls
    assert client.on_error == errors
    assert all(getattr(client, q).empty() for q in set(QUEUES.values()))


def test_replies_no_query_awaits_are_dropped_and_bad_ones_reported(client):
    client._streamlink_on_message(reply(*(pkg(c) for c in QUEUES), "1", package("3", TICK)))
    assert all(getattr(client, q).empty() for q in set(QUEUES.values()))
    assert client.calls == [] and client.on_error == [ERR + "list index out of range"]


@pytest.mark.parametrize("row", [
    with_code(TICK, "四") [:4] + [" 2_334 ", "1e3", "+7"] + TICK[7:],
    TICK[:4] + ["99999999999999999999", "-inf", "0"] + TICK[7:],
    TICK[:4] + ["１２", "３.５", "0"] + TICK[7:],
])
def test_fast_path_builds_what_the_constructor_builds(client, row):
    client._streamlink_on_message(push(package("6", row)))
    assert client.calls == [("on_tick_data", recs.TickData(row))]


def test_errors_go_to_the_log_without_on_error(start_feed, in_tmp_cwd):
    feed = start_feed(connected=False, stockfeed_default_serverip=None)
    feed.on_error = None
    feed._streamlink_on_message(reply("1"))
    feed.logger.close()
    assert (ERR + "list index out of range") in (in_tmp_cwd / "logs" / "stockfeed.txt").read_text(encoding="utf-8")


def test_callback_helper(client, monkeypatch):
    assert stockfeed.StockFeed._callback.__doc__.endswith("引發註冊事件\nArg:\ncallback 引發function\n*args 參數")
    unraisable = []
    monkeypatch.setattr("sys.unraisablehook", lambda report: unraisable.append((str(report.exc_value), report.object)))
    client._callback(None)
    client._callback(boom, "x")
    client._callback(lambda *a: client.calls.append(a), 1, 2)
    assert client.calls == [(1, 2)] and client.on_error == ["boom"] and unraisable == []
    client.on_error = None
    client._callback(boom, "x")  # heard by nobody: shown, not lost
    assert unraisable == [("boom", boom)]
