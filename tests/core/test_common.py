import math
import sys
import types

import pytest

from velmora.core import common
from velmora.core.common import Common


def test_public_names_are_what_clients_take():
    import os
    import queue

    public = [name for name in vars(common) if not name.startswith("_")]
    assert sorted(public) == ["Common", "function", "os", "queue"]
    assert common.os is os and common.queue is queue
    assert common.function == "X"


@pytest.mark.parametrize("productid, kind", [
    ("TXO17000K5", "2"),   # strike between the product code and the month
    ("TXO1K5", "2"),       # one digit is enough
    ("TXFK5", "1"),        # nothing between: futures
    ("MXFL5", "1"),
    ("TXO1700AK5", "1"),   # a letter in the middle
    ("TXFK5/L5", "4"),     # spread
    ("/", "4"),
    ("", "1"),
    ("台指期1K5", "2"),     # counted in characters, not bytes
    ("TXO１K5", "1"),       # a full-width digit is no strike
])
def test_get_productkind(productid, kind):
    assert Common.get_productkind(productid) == kind


@pytest.mark.parametrize("text, expected", [
    ("", 0.0),
    ("   ", 0.0),
    (" 12.5 ", 12.5),
    ("-3", -3.0),
    (".5", 0.5),
    ("1_000.5", 1000.5),
    ("1.5e3", 1500.0),
    ("inf", math.inf),
    ("-Infinity", -math.inf),
    ("1e400", math.inf),
    ("\x1c7\x1f", 7.0),        # str.strip() removes the separators 0x1C-0x1F
    ("\u3000２.５", 2.5),       # non-ASCII digits and blanks, as float() takes them
])
def test_parse_float(text, expected):
    value = Common.parse_float(text)
    assert type(value) is float and value == expected
    assert value == float(text.strip() or "0")


@pytest.mark.parametrize("text, expected", [
    ("", 0),
    (" \t", 0),
    (" 42 ", 42),
    ("+1_000", 1000),
    ("-007", -7),
    ("123456789012345678901234567890", 123456789012345678901234567890),
    ("-9223372036854775809", -9223372036854775809),
    ("١٢", 12),
])
def test_parse_number(text, expected):
    value = Common.parse_number(text)
    assert type(value) is int and value == expected


@pytest.mark.parametrize("parse, text, message", [
    (Common.parse_float, "abc", "could not convert string to float: 'abc'"),
    (Common.parse_float, " 1__0 ", "could not convert string to float: '1__0'"),
    (Common.parse_float, "1,5", "could not convert string to float: '1,5'"),
    (Common.parse_number, "1.0", "invalid literal for int() with base 10: '1.0'"),
    (Common.parse_number, "1e3", "invalid literal for int() with base 10: '1e3'"),
    (Common.parse_number, "１x", "invalid literal for int() with base 10: '１x'"),
])
def test_malformed_numbers_raise_the_interpreters_error(parse, text, message):
    with pytest.raises(ValueError) as info:
        parse(text)
    assert str(info.value) == message


@pytest.mark.parametrize("parse", [Common.parse_float, Common.parse_number, Common.get_productkind])
def test_text_helpers_refuse_non_text(parse):
    with pytest.raises(TypeError):
        parse(None)


@pytest.fixture
def far_products(monkeypatch):
    """A stand-in foreign catalogue module whose table the test fills."""
    module = types.ModuleType("velmora.product.farproduct")
    module.FarProducts = type("FarProducts", (), {"FarProducts": {}})
    monkeypatch.setitem(sys.modules, "velmora.product.farproduct", module)
    return module.FarProducts


def test_check_symbol_allows_everything_until_the_catalogue_is_loaded(far_products):
    assert Common.check_symbol("CBT", "10Y") is None


def test_check_symbol_consults_the_loaded_catalogue(far_products):
    far_products.FarProducts = {"CBT|10Y": object()}  # replaced at login, read at call time
    assert Common.check_symbol("CBT", "10Y") is True
    assert Common.check_symbol("CBT", "5Y") is False
    assert Common.check_symbol("CME", "10Y") is False


def test_check_symbol_reads_the_catalogue_table_of_the_product_module(monkeypatch):
    from velmora.product.farproduct import FarProducts

    monkeypatch.setattr(FarProducts, "FarProducts", {"CME|NQ": None})
    assert Common.check_symbol("CME", "NQ") is True
    assert Common.check_symbol("CME", "ES") is False


def test_check_symbol_without_the_catalogue_module(monkeypatch):
    monkeypatch.setitem(sys.modules, "velmora.product.farproduct", None)  # import fails
    assert Common.check_symbol("CBT", "10Y") is None


def order_frame(body):
    header = b"0" + b"123456789" + b"A1".ljust(10) + b"200API0000000" + b"1" + b" " * 14
    return header + len(body).to_bytes(2, "big") + body + b"\n"


@pytest.mark.parametrize("body, sent", [
    (b"", b""),
    (b"\x81\x01\xff\x40", b"\x03\x02\xff\x80"),
    (b"A", b"\x82"),
])
def test_transform_rotates_the_body_only(body, sent):
    frame = order_frame(body)
    shifted = Common.bit_array_to_shift_left(50, frame)
    assert shifted == frame[:50] + sent + b"\n"
    assert Common.bit_array_to_shift_right(50, shifted) == frame


def test_transform_round_trip_of_every_byte_value():
    frame = order_frame(bytes(range(256)) * 3)
    shifted = Common.bit_array_to_shift_left(header_length=50, frame=frame)
    assert len(shifted) == len(frame) and shifted[:50] == frame[:50] and shifted[-1:] == b"\n"
    assert shifted != frame
    assert Common.bit_array_to_shift_right(50, shifted) == frame


@pytest.mark.parametrize("args, error", [
    ((50, "text"), TypeError),
    ((-1, b"frame"), ValueError),
])
def test_transform_refuses_bad_arguments(args, error):
    with pytest.raises(error):
        Common.bit_array_to_shift_left(*args)
