"""The query pattern of both account books, one table over all eight operations."""
import json
from dataclasses import dataclass, fields, replace

import pytest

from sim.account import row, verdict_row
from velmora.account import farrecs, homerecs
from velmora.core.error import Error
from velmora.core.weblink import HttpResponse

from .conftest import ACTNO, CLIENTS, COMPANY, GROUP

UNKNOWN = "0000000"


@dataclass
class Op:
    client: str
    name: str
    function: str
    args: tuple         # the account number first, or second for get_combine
    begin: str          # the begin line for `args`
    tag: str
    body: dict          # what the service receives
    record: type | None  # of each row; None: a verdict
    response: type
    single: bool = False  # data holds one record, from the first row

    def __str__(self):
        return f"{self.client}-{self.name}"

    def call(self, book, actno=ACTNO, **changes):
        args = list(self.args)
        args[self.args.index(ACTNO)] = actno
        return getattr(book, self.name)(*args, **changes)


def tags(*values):
    return {f"TAG{i}": v for i, v in enumerate(values)}


COMBINE_ARGS = ("3", ACTNO, "TXO", "202507", "21000", "C", "S", 1, "TXO", "202507", "21000", "P", "S", 1)
OPS = [
    Op("home", "get_margin", "107", (ACTNO, "TWD"), f"get_margin actno{ACTNO} currencyTWD begin", "margin",
       tags(ACTNO, COMPANY, "", "", "TWD", "", ""), homerecs.DMargin, homerecs.DMarginResponse, single=True),
    Op("home", "get_position", "103", (ACTNO, "G1", "T9"), f"get_position actno{ACTNO} groupidG1 traderT9 begin",
       "position", tags(ACTNO, COMPANY, "", "", "", ""), homerecs.DPosition, homerecs.DPositionResponse),
    Op("home", "get_unliquidation", "102", (ACTNO,), f"get_unliquidation actno{ACTNO} currency action3 sort begin",
       "unliquidation", tags(ACTNO, COMPANY, "", "", "", "3", "", "", ""), homerecs.DUnliquidation,
       homerecs.DUnliquidationResponse),
    Op("home", "get_combine", "119", COMBINE_ARGS,
       f"get_combine actno{ACTNO} comno1TXO , comym1 202507, strikeprice121000 ,callput1C,bs1S,qty11"
       ",comno2TXO,comym2202507,strikeprice221000,callput2P,bs2S,qty21 begin", "combine",
       tags(COMPANY, ACTNO, "3", "0001", "0001", "TXO", "202507", "210000000", "C", "S", 1, "TXO", "202507",
            "210000000", "P", "S", 1, "", "", ""), None, homerecs.Response),
    Op("home", "get_net", "120", (ACTNO,), f"get_net actno{ACTNO}  begin", "net",
       tags(COMPANY, ACTNO, "2", "0001", "0001", "", "", "", "", "", "", ""), None, homerecs.Response),
    Op("far", "get_margin", "009", (ACTNO,), f"get_margin actno{ACTNO} begin", "margin",
       tags(ACTNO, COMPANY, GROUP, ""), farrecs.FMargin, farrecs.FMarginResponse),
    Op("far", "get_position", "002", (ACTNO,), f"get_position actno{ACTNO} groupid trader begin", "position",
       tags(ACTNO, COMPANY, GROUP, ""), farrecs.FPosition, farrecs.FPositionResponse),
    Op("far", "get_unliquidation", "021", (ACTNO,), f"get_unliquidation actno{ACTNO}  begin", "unliquidation",
       tags(ACTNO, COMPANY, GROUP, ""), farrecs.FUnliquidation, farrecs.FUnliquidationResponse),
]


def rows_for(op, count=2):
    if op.record is None:
        return [verdict_row("00", "", COMPANY, ACTNO), verdict_row("99", "ignored")]
    return [row(op.function, total_count=str(count), current_count=str(n + 1)) for n in range(count)]


def log_of(book):
    return book.logger.lines


@pytest.mark.parametrize("op", OPS, ids=str)
def test_success(op, start_book, service):
    book = start_book(op.client)
    rows = rows_for(op)
    service.script(op.function, rows=rows)
    response = op.call(book)
    if op.record is None:
        assert response == op.response(ok=True, error="")
    elif op.single:  # the first row only
        assert response == op.response(ok=True, error="", data=op.record(rows[0]))
    else:
        assert response == op.response(ok=True, error="", data=[op.record(r) for r in rows])
    assert book.on_error == []
    sent = service.received[-1]
    assert (sent.function, sent.body) == (op.function, op.body)
    reply = HttpResponse(True, 200, "", rows)
    assert log_of(book)[-3:] == [op.begin, f"{op.tag} -send {op.body!r}", f"{op.tag} -response {reply}"]


@pytest.mark.parametrize("op", OPS, ids=str)
def test_refusals_before_anything_is_sent(op, start_book, service):
    # Not started: no log, no budget, no request.
    new = CLIENTS[op.client][1]()
    errors = []
    new.on_error = errors.append
    assert op.call(new) == op.response(ok=False, error=Error.MSG011, data=None)
    assert errors == [Error.MSG011] and new.logger is None

    # Started without permission: refused as not enabled, nothing logged.
    denied = start_book(op.client, **{f"auth_{CLIENTS[op.client][2]}": False})
    assert op.call(denied) == op.response(ok=False, error=Error.MSG011, data=None)
    assert denied.on_error == ["不允許連線", Error.MSG011] and log_of(denied) == []

    # An account the settings lack, then a spent budget: each logged its begin line.
    book = start_book(op.client, **{f"{CLIENTS[op.client][2]}_limit_counts": 1})
    lines = len(log_of(book))
    assert op.call(book, actno=UNKNOWN) == op.response(ok=False, error=Error.MSG005, data=None)
    assert op.call(book) == op.response(ok=False, error=Error.MSG012, data=None)
    assert book.on_error == [Error.MSG005, Error.MSG012]
    assert log_of(book)[lines:] == [op.begin.replace(ACTNO, UNKNOWN), op.begin]
    assert service.received == []


FAILURES = {
    # name: (script, the reply the client logs)
    "service failure": (dict(code="1"), HttpResponse(False, 200, "查無資料", None)),
    "service message": (dict(code="3", message="日期錯誤"), HttpResponse(False, 200, "日期錯誤", None)),
    "http error": (dict(status=503, raw="busy"), HttpResponse(False, 503, "busy", None)),
    "time-out": (dict(delay=3.0), HttpResponse(False, "", "Timeout", None)),
    "http error, empty": (dict(status=404, raw=""), HttpResponse(False, 404, "HTTP 404 from {url}/WS_GetJson", None)),
    "not json": (dict(raw="<html>"), HttpResponse(False, "", "reply is not JSON", None)),
    "no return code": (dict(raw='{"ROOT": {"HEAD": {}}}'), HttpResponse(False, "", "reply has no RETURNCODE", None)),
}


@pytest.mark.parametrize("failure", FAILURES, ids=str)
@pytest.mark.parametrize("op", OPS, ids=str)
def test_service_failures(op, failure, start_book, service):
    script, reply = FAILURES[failure]
    reply = replace(reply, errormessage=reply.errormessage.format(url=service.url))
    book = start_book(op.client)
    book.weblink.timeout = 0.3
    service.script(op.function, **script)
    lines = len(log_of(book))
    response = op.call(book)
    assert response == op.response(ok=False, error=reply.errormessage, data=None)
    # Positionally, for every operation (one of them once passed `error=`).
    assert book.on_error == [reply.errormessage]
    assert log_of(book)[lines:] == [op.begin, f"{op.tag} -send {op.body!r}", f"{op.tag} -response {reply}"]


@pytest.mark.parametrize("op", OPS, ids=str)
def test_malformed_row_takes_the_exception_path(op, start_book, service):
    book = start_book(op.client)
    rows = rows_for(op)
    if op.record is None or op.single:
        del rows[0]["TAG2"]
        # A record names what is missing; the verdict reads its row as it stands.
        text = "'TAG2'" if op.record is None else \
            f"'{op.record.__name__}.{fields(op.record)[2].name} (TAG2): 回覆缺少此欄位'"
    else:  # the second row is bad: the records of the first are dropped too
        rows[1]["TAG0"] = "many"
        text = f"{op.record.__name__}.total_count (TAG0): not an integer: 'many'"
    service.script(op.function, rows=rows)
    assert op.call(book) == op.response(ok=False, error=text, data=None)
    assert book.on_error == [f"{op.tag} -Exception {text}"]
    assert log_of(book)[-1] == f"{op.tag} -Exception {text}"


# (reply DATA, the interpreter's text of the margin's `data[0]`, of the lists' `for row in data`)
SHAPES = {
    "null row": ([None], "'NoneType' object is not subscriptable", "'NoneType' object is not subscriptable"),
    "object": ({"TAG0": "1"}, "0", "string indices must be integers, not 'str'"),
    "number": (7, "'int' object is not subscriptable", "'int' object is not iterable"),
}


@pytest.mark.parametrize("data, first_text, walk_text", SHAPES.values(), ids=SHAPES.keys())
@pytest.mark.parametrize("op", [op for op in OPS if op.record is not None], ids=str)
def test_a_reply_of_the_wrong_shape_fails_with_the_interpreters_text(op, data, first_text, walk_text, start_book,
                                                                     service):
    book = start_book(op.client)
    service.script(op.function, rows=data)
    text = first_text if op.single else walk_text
    assert op.call(book) == op.response(ok=False, error=text, data=None)
    assert book.on_error == [f"{op.tag} -Exception {text}"]


@pytest.mark.parametrize("op", OPS, ids=str)
def test_raising_on_error_is_reported_through_the_exception_path(op, start_book, service):
    book = start_book(op.client)
    seen = []

    def on_error(text):
        seen.append(text)
        if len(seen) == 1:
            raise RuntimeError("callback broke")

    book.on_error = on_error
    service.script(op.function, code="1")
    assert op.call(book) == op.response(ok=False, error="callback broke", data=None)
    assert seen == ["查無資料", f"{op.tag} -Exception callback broke"]
    assert log_of(book)[-1] == f"{op.tag} -Exception callback broke"

    # Raising again while that is reported: nobody is left to tell.
    book.on_error = lambda text: 1 / 0
    with pytest.raises(ZeroDivisionError):
        op.call(book)


@pytest.mark.parametrize("op", OPS, ids=str)
def test_envelope_as_the_service_receives_it(op, start_book, service):
    book = start_book(op.client)
    op.call(book)
    sent = service.received[-1]
    expected = {"ROOT": {"HEAD": {"TIME": sent.head["TIME"], "FUNCTION": op.function, "SYSTEMCODE": "API",
                                  "RETURECODE": ""}, "BODY": op.body}}
    assert sent.data == json.dumps(expected)
    assert service.rejected == []


def test_empty_replies(start_book, service):
    home, far = start_book("home"), start_book("far")
    for function in ("107", "103", "102", "119", "120", "009", "002", "021"):
        service.script(function, rows=[])
    # Margin reads the first row: an empty reply is an index error.
    assert home.get_margin(ACTNO, "TWD") == homerecs.DMarginResponse(False, "list index out of range", None)
    assert home.get_position(ACTNO) == homerecs.DPositionResponse(True, "", [])
    assert far.get_margin(ACTNO) == farrecs.FMarginResponse(True, "", [])
    # A verdict without rows.
    assert home.get_net(ACTNO) == homerecs.Response(False, "沒有資料")
    assert home.on_error == ["margin -Exception list index out of range", "沒有資料"]
    service.script("120", rows=None)
    assert home.get_net(ACTNO) == homerecs.Response(False, "沒有資料")
    service.script("002", rows=None)
    response = far.get_position(ACTNO)
    assert response.ok is False and response.data is None and "NoneType" in response.error


def test_verdict_refused_by_the_service_is_not_reported(start_book, service):
    book = start_book("home")
    service.script("120", rows=[verdict_row("01", "部位不足")])
    assert book.get_net(ACTNO) == homerecs.Response(False, "部位不足")
    assert book.on_error == []


def test_arguments_by_keyword_and_defaults(start_book, service):
    home, far = start_book("home"), start_book("far")
    home.get_unliquidation(actno=ACTNO, currency="USD", action="1", sort="A")
    assert service.received[-1].body == tags(ACTNO, COMPANY, "", "", "USD", "1", "", "", "A")
    far.get_position(ACTNO, groupid="G", trader="T")
    assert service.received[-1].body == tags(ACTNO, COMPANY, GROUP, "")
    assert far.logger.lines[-3] == f"get_position actno{ACTNO} groupidG traderT begin"
    with pytest.raises(TypeError):
        home.get_margin(ACTNO)
    with pytest.raises(TypeError):
        far.get_margin(ACTNO, "TWD")


STRIKES = [
    ("21000", "210000000"), (21000, "210000000"), ("210.5", "002105000"), (210.5, "002105000"),
    ("0.1", "000001000"), (17500, "175000000"), (0, "000000000"), ("1e6", "10000000000"),
    (" 21000 ", "210000000"), (-0.0, "000000000"),
    # Rounded as four-decimal formatting rounds the binary value.
    (0.00005, "000000001"), (0.00015, "000000001"), (2.00025, "000020002"), (99999.99995, "999999999"),
]


@pytest.mark.parametrize("strike, text", STRIKES)
def test_strike_texts(strike, text, start_book, service):
    book = start_book("home")
    args = list(COMBINE_ARGS)
    args[4] = args[10] = strike
    assert book.get_combine(*args).ok
    body = service.received[-1].body
    assert (body["TAG7"], body["TAG13"]) == (text, text)


@pytest.mark.parametrize("strike", ["abc", "", "nan", float("inf"), "-5", -0.5])
@pytest.mark.parametrize("leg", [1, 2])
def test_strike_refusals(strike, leg, start_book, service):
    book = start_book("home", homebook_limit_counts=1)
    args = list(COMBINE_ARGS)
    args[4 if leg == 1 else 10] = strike
    refusal = f"strikeprice{leg} 必須為數值"
    assert book.get_combine(*args) == homerecs.Response(False, refusal)
    assert book.on_error == [refusal] and service.received == []
    assert book.logger.lines[-1].startswith("get_combine actno")
    # The refused request used the budget of the window.
    assert book.get_net(ACTNO) == homerecs.Response(False, Error.MSG012)


def test_strike_of_another_kind_is_refused_in_words(start_book, service):
    book = start_book("home")
    args = list(COMBINE_ARGS)
    args[4] = None
    text = "值的型別不符: strikeprice1 應為數字"
    answer = book.get_combine(*args)
    assert answer == homerecs.Response(False, text, None)
    assert repr(answer) == f"Response(ok=False, error='{text}')"  # a verdict's text form shows no data
    assert book.on_error == [f"combine -Exception {text}"] and service.received == []
    # An unknown account is refused first, whatever its strikes say.
    args[1], args[4] = UNKNOWN, "abc"
    assert book.get_combine(*args) == homerecs.Response(False, Error.MSG005)


def test_values_reach_the_service_as_json(start_book, service):
    book = start_book("home")
    currency = 'TWD"&data={}\n\u0001'
    book.get_margin(ACTNO, currency)
    assert service.received[-1].body["TAG4"] == currency and service.rejected == []
