import dataclasses
import datetime
import re
import struct
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

from velmora.core import common, framespec
from velmora.core.common import Common
from velmora.core.framespec import QuoteSpec, Raw, Server, ServiceSpec, StockFeedSpec

BLANK = b" "


def hhmmssmmm(moment):
    return moment.strftime("%H%M%S%f")[:9]


@pytest.fixture
def stamp():
    """Builds a frame and returns it with its time digits, after checking that
    they are the local time of the call (HHMMSS + truncated milliseconds)."""
    def build(builder, *args, at=slice(1, 10)):
        before = hhmmssmmm(datetime.datetime.now())
        frame = builder(*args)
        after = hhmmssmmm(datetime.datetime.now())
        plain = frame[1] if isinstance(frame, tuple) else frame
        digits = plain[at].decode("ascii")
        assert re.fullmatch(r"([01]\d|2[0-3])[0-5]\d[0-5]\d\d{3}", digits)
        if before <= after:  # not across midnight
            assert before <= digits <= after
        return frame, plain[at]
    return build


# ---- module and constants -------------------------------------------------------


def test_module_namespace():
    public = [name for name in vars(framespec) if not name.startswith("_")]
    assert public == ["dataclass", "datetime", "os", "queue", "function", "Common", "struct", "sys",
                      "Raw", "ServiceSpec", "QuoteSpec", "StockFeedSpec", "Server"]
    assert framespec.dataclass is dataclasses.dataclass
    assert framespec.datetime is datetime.datetime
    assert framespec.struct is struct and framespec.sys is sys
    assert framespec.Common is Common and framespec.function is common.function


@pytest.mark.parametrize("cls, names", [
    (Raw, ["HEADER_LENGTH", "END_LENGTH", "HEAD_CONNECTING", "HEAD_CONNECTED", "HEAD_ALIVE", "HEAD_MSG",
           "HEAD_VIPMSG", "END", "get_body_len"]),
    (ServiceSpec, ["HOMEDESK_ORDER", "HOMEDESK_RERLY", "HOMEDESK_MATCH", "FARDESK_ORDER", "FARDESK_RERLY",
                   "FARDESK_MATCH", "HEADER_FORMAT", "SYSTEMCODE", "Header", "connecting", "alive", "msg"]),
    (QuoteSpec, ["HEADER_FORMAT", "DATA_FORMAT", "REG_ITEM", "UNREG_ITEM", "HEAD_REAL", "HEAD_QUERY", "FREG_ITEM",
                 "FUNREG_ITEM", "FHEAD_REAL", "FHEAD_QUERY", "SPLIT_CODE", "Header", "Data", "connecting", "alive",
                 "msg", "data", "xdata", "farrecs"]),
    (StockFeedSpec, ["HEADER_FORMAT", "DATA_FORMAT", "HEAD_CONNECTING", "HEAD_CONNECTED", "HEAD_ALIVE", "REG_ITEM",
                     "UNREG_ITEM", "HEAD_QUERY", "HEAD_REPLY", "HEAD_REAL", "SPLIT_CODE", "END", "TransCode",
                     "Header", "Data", "connecting", "alive", "data"]),
    (StockFeedSpec.TransCode, ["Data01", "Data03", "Data06", "Data10", "Data12", "OTC_Data01", "OTC_Data03",
                               "OTC_Data06", "OTC_Data11", "OTC_Data12"]),
])
def test_class_members_in_order(cls, names):
    assert [name for name in vars(cls) if not name.startswith("__")] == names


@pytest.mark.parametrize("value, expected", [
    (Raw.HEADER_LENGTH, 50), (Raw.END_LENGTH, 1),
    (Raw.HEAD_CONNECTING, b"\x01"), (Raw.HEAD_CONNECTED, b"\x02"), (Raw.HEAD_ALIVE, b"\x13"),
    (Raw.HEAD_MSG, b"\x11"), (Raw.HEAD_VIPMSG, b"0"), (Raw.END, b"\n"),
    (ServiceSpec.HOMEDESK_ORDER, "200"), (ServiceSpec.HOMEDESK_RERLY, "300"), (ServiceSpec.HOMEDESK_MATCH, "301"),
    (ServiceSpec.FARDESK_ORDER, "210"), (ServiceSpec.FARDESK_RERLY, "310"), (ServiceSpec.FARDESK_MATCH, "311"),
    (ServiceSpec.HEADER_FORMAT, "c9s10s3s3s7sc14sh"), (ServiceSpec.SYSTEMCODE, "API"),
    (QuoteSpec.HEADER_FORMAT, "c9s9s9s20s2s"), (QuoteSpec.DATA_FORMAT, "2s1s20s"),
    (QuoteSpec.REG_ITEM, b" "), (QuoteSpec.UNREG_ITEM, b"!"), (QuoteSpec.HEAD_REAL, b"#"),
    (QuoteSpec.HEAD_QUERY, b"$"), (QuoteSpec.FREG_ITEM, b"P"), (QuoteSpec.FUNREG_ITEM, b"Q"),
    (QuoteSpec.FHEAD_REAL, b"R"), (QuoteSpec.FHEAD_QUERY, b"S"), (QuoteSpec.SPLIT_CODE, "\x01"),
    (StockFeedSpec.HEADER_FORMAT, "c9s9s9s18s1s1s2s"), (StockFeedSpec.DATA_FORMAT, "2s1s20s"),
    (StockFeedSpec.HEAD_CONNECTING, b"\xa1"), (StockFeedSpec.HEAD_CONNECTED, b"\xa2"),
    (StockFeedSpec.HEAD_ALIVE, b"\xa3"), (StockFeedSpec.REG_ITEM, b"\xa4"), (StockFeedSpec.UNREG_ITEM, b"\xa5"),
    (StockFeedSpec.HEAD_QUERY, b"\xa6"), (StockFeedSpec.HEAD_REPLY, b"\xa7"), (StockFeedSpec.HEAD_REAL, b"\xa8"),
    (StockFeedSpec.SPLIT_CODE, "\x01"), (StockFeedSpec.END, b"\xaa"),
    (StockFeedSpec.TransCode.Data01, b"\x01"), (StockFeedSpec.TransCode.Data03, b"\x03"),
    (StockFeedSpec.TransCode.Data06, b"\x06"), (StockFeedSpec.TransCode.Data10, b"\x0a"),
    (StockFeedSpec.TransCode.Data12, b"\x0c"), (StockFeedSpec.TransCode.OTC_Data01, b"\x16"),
    (StockFeedSpec.TransCode.OTC_Data03, b"\x18"), (StockFeedSpec.TransCode.OTC_Data06, b"\x1b"),
    (StockFeedSpec.TransCode.OTC_Data11, b"\x20"), (StockFeedSpec.TransCode.OTC_Data12, b"\x21"),
])
def test_constant_values_and_kinds(value, expected):
    assert type(value) is type(expected) and value == expected


def test_byte_codes_never_equal_texts():
    assert Raw.HEAD_VIPMSG != "0" and Raw.HEAD_VIPMSG != b"\x00"
    assert QuoteSpec.SPLIT_CODE != b"\x01"
    assert "a\x01b".split(QuoteSpec.SPLIT_CODE) == ["a", "b"]


# ---- header records ---------------------------------------------------------------


@pytest.mark.parametrize("cls, fields", [
    (ServiceSpec, ["head", "messagetime", "seq", "function", "systemcode", "returnCode", "encode", "data", "length"]),
    (QuoteSpec, ["head", "messagetime", "oldseq", "newseq", "userid", "length"]),
    (StockFeedSpec, ["head", "messagetime", "oldseq", "newseq", "userid", "transcode", "ordersrc", "length"]),
])
def test_header_record_unpacks_a_received_header(cls, fields):
    header = cls.Header
    assert struct.calcsize(cls.HEADER_FORMAT) == 50
    assert [f.name for f in dataclasses.fields(header)] == fields
    assert header.__annotations__ == dict.fromkeys(fields, "any")
    assert header.__qualname__ == f"{cls.__name__}.Header" and header.__module__ == framespec.__name__
    values = struct.unpack(cls.HEADER_FORMAT, bytes(range(48)) + b"\x01\x2c")
    record = header(*values)
    assert [getattr(record, f) for f in fields] == list(values)
    assert record == header(*values) and record != header(*values[:-1], b"\x00\x00")
    assert repr(record).startswith(f"{cls.__name__}.Header(head=b'\\x00', ")
    with pytest.raises(TypeError):
        header(*values[:-1])
    with pytest.raises(TypeError):
        header(*values, b"")


def test_service_header_length_is_an_integer():
    values = struct.unpack(ServiceSpec.HEADER_FORMAT, bytes(50))
    assert len(values) == 9 and values[-1] == 0
    assert "Header" not in vars(framespec)


@pytest.mark.parametrize("cls", [QuoteSpec, StockFeedSpec])
def test_item_body_names(cls):
    assert not dataclasses.is_dataclass(cls.Data)
    assert cls.Data.__annotations__ == {"type": "any", "productkind": "any", "productid": "any"}
    assert cls.Data.__qualname__ == f"{cls.__name__}.Data"
    assert struct.calcsize(cls.DATA_FORMAT) == 23


# ---- body length ------------------------------------------------------------------


@pytest.mark.parametrize("length_bytes, expected", [
    (b"\x00\x05", 5), (b"\x01\x00", 256), (b"\xff\xff", 65535), (b"\x00\x00", 0), (b"\x01\x2c", 300),
])
def test_get_body_len_reads_bytes_48_and_49_big_endian(length_bytes, expected):
    header = b"\x30" * 48 + length_bytes
    assert Raw.get_body_len(header) == expected
    assert Raw.get_body_len(buffer=header + b"x" * 10 + b"\n") == expected
    assert Raw.get_body_len(bytearray(header)) == expected
    assert Raw.get_body_len(list(header)) == expected


@pytest.mark.parametrize("buffer, error", [
    (bytes(49), IndexError),
    (b"", IndexError),
    ("0" * 50, TypeError),
])
def test_get_body_len_errors(buffer, error):
    with pytest.raises(error):
        Raw.get_body_len(buffer)


# ---- order-service builders --------------------------------------------------------


def service_header(head, time, seq, function, encode, length):
    return (head + time + seq.ljust(10)[:10] + function.ljust(3)[:3] + b"API" + b"0000000" + encode
            + BLANK * 14 + length.to_bytes(2, "big"))


@pytest.mark.parametrize("userid", [b"", b"U1", b"u" * 300])
def test_service_connecting(stamp, userid):
    sent, time = stamp(ServiceSpec.connecting, userid)
    plain = service_header(b"\x01", time, b"0", b"", b"1", len(userid)) + userid + b"\n"
    assert sent == Common.bit_array_to_shift_left(50, plain)
    assert len(sent) == 51 + len(userid)
    assert Common.bit_array_to_shift_right(50, sent) == plain


def test_service_connecting_300_byte_user_id(stamp):
    sent, _ = stamp(ServiceSpec.connecting, b"u" * 300)
    assert sent[48:50] == b"\x01\x2c" and Raw.get_body_len(sent) == 300


def test_service_alive(stamp):
    frame, time = stamp(ServiceSpec.alive)
    assert frame == service_header(b"\x13", time, time, b"", b"0", 0) + b"\n"
    assert len(frame) == 51 and frame[10:20] == time + BLANK


@pytest.mark.parametrize("function, seq, body, seq_field, function_field", [
    ("200", b"A1", b"order body", b"A1        ", b"200"),
    ("210", b"1234567890123", b"", b"1234567890", b"210"),   # seq cut to 10 bytes
    ("X", b"", b"\x00\x01\xff", b"          ", b"X  "),      # function padded to 3
    ("SU1", b"S1", "帳號".encode("big5"), b"S1        ", b"SU1"),
])
def test_service_msg(stamp, function, seq, body, seq_field, function_field):
    (sent, plain), time = stamp(ServiceSpec.msg, function, seq, body)
    assert plain == service_header(b"0", time, seq_field, function_field, b"1", len(body)) + body + b"\n"
    assert sent == Common.bit_array_to_shift_left(50, plain)
    assert ServiceSpec.Header(*struct.unpack(ServiceSpec.HEADER_FORMAT, sent[:50])).encode == b"1"


def test_service_builders_call_the_transform_of_the_namespace_at_call_time(monkeypatch):
    calls = []

    def shift(header_length, frame):
        calls.append((header_length, frame))
        return b"sent"

    monkeypatch.setattr(Common, "bit_array_to_shift_left", staticmethod(shift))
    assert ServiceSpec.connecting(b"U1") == b"sent"
    sent, plain = ServiceSpec.msg("200", b"1", b"body")
    assert sent == b"sent" and calls == [(50, calls[0][1]), (50, plain)]
    assert calls[0][1].endswith(b"U1\n")

    class Replaced:
        @staticmethod
        def bit_array_to_shift_left(header_length, frame):
            raise RuntimeError("transform failed")

    monkeypatch.setattr(framespec, "Common", Replaced)
    with pytest.raises(RuntimeError, match="transform failed"):
        ServiceSpec.msg("200", b"1", b"body")


@pytest.mark.parametrize("builder, args, error", [
    (ServiceSpec.connecting, ("U1",), TypeError),
    (ServiceSpec.msg, ("200", "A1", b"body"), TypeError),
    (ServiceSpec.msg, (b"200", b"A1", b"body"), AttributeError),
    (ServiceSpec.msg, ("200", b"A1", "body"), TypeError),
    (ServiceSpec.msg, ("200", b"A1", b"x" * 65536), ValueError),
    (ServiceSpec.connecting, (b"x" * 65536,), ValueError),
])
def test_service_builders_refuse_bad_arguments(builder, args, error):
    with pytest.raises(error):
        builder(*args)


def test_service_msg_largest_body():
    sent, plain = ServiceSpec.msg("200", b"1", b"x" * 65535)
    assert plain[48:50] == b"\xff\xff" and len(plain) == 50 + 65535 + 1


# ---- futures-quote builders ---------------------------------------------------------


def quote_header(head, time, userid, length):
    return head + time + BLANK * 18 + userid + length.to_bytes(2, "big")


@pytest.mark.parametrize("builder, head", [(QuoteSpec.connecting, b"\x01"), (QuoteSpec.alive, b"\x13")])
@pytest.mark.parametrize("userid, field", [
    ("API", b"API" + BLANK * 17),
    ("", BLANK * 20),
    ("U" * 25, b"U" * 20),
    ("台" * 7, ("台" * 7).encode()[:20]),   # cut after byte 20, inside the seventh character
])
def test_quote_login_and_alive(stamp, builder, head, userid, field):
    frame, time = stamp(builder, userid)
    assert frame == quote_header(head, time, field, 0) + b"\n"


@pytest.mark.parametrize("systemcode, function, body, fields", [
    ("API", "X", b"", b"X  API"),
    ("AP", "ABCD", b"hello", b"ABCAP "),
])
def test_quote_msg(stamp, systemcode, function, body, fields):
    frame, time = stamp(QuoteSpec.msg, systemcode, function, body)
    assert frame == (b"\x11" + time + time + BLANK + fields + b"0000000" + b"0" + BLANK * 14
                     + len(body).to_bytes(2, "big") + body + b"\n")


@pytest.mark.parametrize("args, body", [
    (("U1", QuoteSpec.REG_ITEM, "20", "1", "ABC12"), b"201ABC12" + BLANK * 15),
    (("U1", QuoteSpec.HEAD_QUERY, "20", "1", "P" * 25), b"201" + b"P" * 25),   # not cut
    (("U1", QuoteSpec.UNREG_ITEM, "X020", "2", "TXO"), b"X0202TXO" + BLANK * 17),
    (("U1", QuoteSpec.REG_ITEM, "20", "", "TXF"), b"20 TXF" + BLANK * 17),   # empty kind: a blank
    (("U1", QuoteSpec.REG_ITEM, "20", "1", "台指"), b"201" + "台指".encode() + BLANK * 18),  # padded by characters
])
def test_quote_data(stamp, args, body):
    frame, time = stamp(QuoteSpec.data, *args)
    assert frame == quote_header(args[1], time, b"U1" + BLANK * 18, len(body)) + body + b"\n"


def test_quote_data_worked_example(stamp):
    frame, time = stamp(QuoteSpec.data, "U1", QuoteSpec.REG_ITEM, "20", "1", "ABC12")
    assert len(frame) == 74 and frame[48:50] == b"\x00\x17"


@pytest.mark.parametrize("args, body", [
    (("U1", QuoteSpec.REG_ITEM, "X020", "2", "TXO1X5"), b"X\x01X020\x012\x01TXO1X5"),
    (("U1", QuoteSpec.HEAD_QUERY, "", "", ""), b"X\x01\x01\x01"),
])
def test_quote_xdata(stamp, args, body):
    frame, time = stamp(QuoteSpec.xdata, *args)
    assert frame == quote_header(args[1], time, b"U1" + BLANK * 18, len(body)) + body + b"\n"


def test_quote_xdata_reads_function_at_call_time(monkeypatch):
    monkeypatch.setattr(framespec, "function", "F9")
    assert QuoteSpec.xdata("U1", QuoteSpec.REG_ITEM, "X020", "1", "ID")[50:-1] == b"F9\x01X020\x011\x01ID"
    monkeypatch.delattr(framespec, "function")
    with pytest.raises(NameError, match="'function'"):
        QuoteSpec.xdata("U1", QuoteSpec.REG_ITEM, "X020", "1", "ID")


@pytest.mark.parametrize("fields, body", [
    (("PT", "EX1", "SYM", "M1", "C", "100"), b"PT\x01EX1\x01SYM\x01M1\x01C\x01100"),
    (("", "", "", "", "", ""), b"\x01" * 5),
    (("PT", "CME", "NQ", "202512", "", ""), b"PT\x01CME\x01NQ\x01202512\x01\x01"),
])
def test_quote_farrecs(stamp, fields, body):
    frame, time = stamp(QuoteSpec.farrecs, "U1", QuoteSpec.FREG_ITEM, *fields)
    assert frame == quote_header(b"P", time, b"U1" + BLANK * 18, len(body)) + body + b"\n"
    assert len(frame) == 51 + len(body)


def test_quote_farrecs_takes_keywords():
    frame = QuoteSpec.farrecs(userid="U1", format=QuoteSpec.FHEAD_QUERY, function="PT", exchage="CME",
                              symbol="NQ", Ym="202512", cp="C", strike="100")
    assert frame[50:-1] == b"PT\x01CME\x01NQ\x01202512\x01C\x01100"


def test_joined_bodies_refuse_the_separator_in_a_field(monkeypatch):
    with pytest.raises(ValueError, match="U\\+0001"):
        QuoteSpec.farrecs("U1", QuoteSpec.FREG_ITEM, "PT", "CME", "NQ\x01X", "202512", "", "")
    with pytest.raises(ValueError):
        QuoteSpec.xdata("U1", QuoteSpec.REG_ITEM, "X020", "1", "TXO\x011")
    monkeypatch.setattr(framespec, "function", "X\x01")
    with pytest.raises(ValueError):
        QuoteSpec.xdata("U1", QuoteSpec.REG_ITEM, "X020", "1", "TXO")


QUOTE_REQUEST_ARGS = ("U1", QuoteSpec.REG_ITEM, "20", "1", "TXF")


@pytest.mark.parametrize("builder, args, error", [
    (QuoteSpec.connecting, (b"U1",), AttributeError),
    (QuoteSpec.alive, (None,), AttributeError),
    (QuoteSpec.msg, (b"API", "X", b""), AttributeError),
    (QuoteSpec.msg, ("API", "X", "body"), TypeError),
    (QuoteSpec.msg, ("API", "X", b"x" * 65536), ValueError),
    (QuoteSpec.data, ("U1", " ", "20", "1", "TXF"), TypeError),       # a text head
    (QuoteSpec.data, ("U1", b"  ", "20", "1", "TXF"), ValueError),    # two bytes
    (QuoteSpec.data, ("U1", b" ", "20", None, "TXF"), AttributeError),
    (QuoteSpec.data, ("U1", b" ", "20", "1", "x" * 65534), ValueError),
    (QuoteSpec.xdata, (1, b" ", "X020", "1", "TXF"), AttributeError),
    (QuoteSpec.farrecs, ("U1", b"P", "PT", "CME", "NQ", "202512", "", 100), AttributeError),
    (QuoteSpec.farrecs, ("U1", b"P", "PT", "CME", "NQ", "202512", ""), TypeError),   # one argument short
])
def test_quote_builders_refuse_bad_arguments(builder, args, error):
    with pytest.raises(error):
        builder(*args)


# ---- stock-quote builders -------------------------------------------------------------


def stock_header(head, time, userid, length):
    return head + time + BLANK * 18 + userid + BLANK + BLANK + length.to_bytes(2, "big")


@pytest.mark.parametrize("builder, head", [(StockFeedSpec.connecting, b"\xa1"), (StockFeedSpec.alive, b"\xa3")])
@pytest.mark.parametrize("userid, field", [
    ("U1", b"U1" + BLANK * 16),
    ("API", b"API" + BLANK * 15),
    ("U" * 20, b"U" * 18),
    ("股" * 7, ("股" * 7).encode()[:18]),
])
def test_stock_login_and_alive(stamp, builder, head, userid, field):
    frame, time = stamp(builder, userid)
    assert frame == stock_header(head, time, field, 0) + b"\xaa"


@pytest.mark.parametrize("format, transcode, product_id, body", [
    (StockFeedSpec.HEAD_QUERY, StockFeedSpec.TransCode.Data01, "1234", b"\x01  1234" + BLANK * 16),
    (StockFeedSpec.HEAD_QUERY, StockFeedSpec.TransCode.OTC_Data01, "5483", b"\x16  5483" + BLANK * 16),
    (StockFeedSpec.REG_ITEM, StockFeedSpec.TransCode.Data06, "9" * 21, b"\x06  " + b"9" * 21),   # not cut
    (StockFeedSpec.UNREG_ITEM, b"\x0c\x0c", "2330", b"\x0c\x0c  2330" + BLANK * 16),   # written as passed
])
def test_stock_data(stamp, format, transcode, product_id, body):
    frame, time = stamp(StockFeedSpec.data, "U1", format, transcode, product_id)
    assert frame == stock_header(format, time, b"U1" + BLANK * 16, len(body)) + body + b"\xaa"


def test_stock_data_worked_example(stamp):
    frame, _ = stamp(StockFeedSpec.data, "U1", StockFeedSpec.HEAD_QUERY, StockFeedSpec.TransCode.Data01, "1234")
    assert len(frame) == 74 and frame[46:50] == b"  \x00\x17" and frame[-1:] == StockFeedSpec.END
    header = StockFeedSpec.Header(*struct.unpack(StockFeedSpec.HEADER_FORMAT, frame[:50]))
    assert header.head == StockFeedSpec.HEAD_QUERY and header.length == b"\x00\x17"


@pytest.mark.parametrize("args, error", [
    (("U1", "\xa6", StockFeedSpec.TransCode.Data01, "1234"), TypeError),
    (("U1", StockFeedSpec.HEAD_QUERY, "\x01", "1234"), TypeError),
    ((b"U1", StockFeedSpec.HEAD_QUERY, StockFeedSpec.TransCode.Data01, "1234"), AttributeError),
    (("U1", StockFeedSpec.HEAD_QUERY, StockFeedSpec.TransCode.Data01, 1234), AttributeError),
    (("U1", StockFeedSpec.HEAD_QUERY, b"x" * 65533, "1234"), ValueError),
])
def test_stock_data_refuses_bad_arguments(args, error):
    with pytest.raises(error):
        StockFeedSpec.data(*args)


# ---- all builders -------------------------------------------------------------------


def test_frames_built_on_many_threads_are_whole():
    def build(i):
        userid = f"U{i}"
        frame = QuoteSpec.data(userid, QuoteSpec.REG_ITEM, "20", "1", f"P{i}")
        sent, plain = ServiceSpec.msg("200", str(i).encode(), b"b" * i)
        return i, frame, plain

    start = threading.Barrier(8)

    def worker(offset):
        start.wait()
        return [build(i) for i in range(offset, 400, 8)]

    with ThreadPoolExecutor(8) as pool:
        results = [r for chunk in pool.map(worker, range(8)) for r in chunk]
    for i, frame, plain in results:
        assert frame[28:48] == f"U{i}".encode().ljust(20) and frame[53:73] == f"P{i}".encode().ljust(20)
        assert plain[10:20] == str(i).encode().ljust(10) and plain[50:-1] == b"b" * i


# ---- Server -------------------------------------------------------------------------


def test_server_takes_its_values_unchanged():
    server = Server({"port": "8001", "ip": "10.0.0.1", "name": "主機一", "extra": 1})
    assert (server.name, server.ip, server.port) == ("主機一", "10.0.0.1", "8001")
    assert not hasattr(server, "extra")
    assert Server(data={"name": "a", "ip": "h", "port": 1}).port == 1
    assert dataclasses.is_dataclass(Server) and dataclasses.fields(Server) == ()


def test_server_text_form_and_equality():
    a = Server({"name": "a", "ip": "h", "port": 1})
    assert repr(a) == "Server(name='a', ip='h', port=1)"
    assert a == Server({"name": "a", "ip": "h", "port": 1}) and a != Server({"name": "b", "ip": "h", "port": 1})


class DictLike(dict):
    pass


@pytest.mark.parametrize(
    "data, got", [(None, "NoneType"), ([], "list"), (DictLike(name="a", ip="h", port=1), "DictLike")]
)
def test_server_needs_exactly_a_dict(data, got):
    with pytest.raises(TypeError) as info:
        Server(data)
    assert str(info.value) == f"Argument 'data' has incorrect type (expected dict, got {got})"


@pytest.mark.parametrize("data, missing", [
    ({}, "name"),
    ({"ip": "h", "port": 1}, "name"),
    ({"name": "a", "port": 1}, "ip"),
    ({"name": "a", "ip": "h"}, "port"),
])
def test_server_reports_the_first_missing_key(data, missing):
    with pytest.raises(KeyError) as info:
        Server(data)
    assert info.value.args == (missing,)
