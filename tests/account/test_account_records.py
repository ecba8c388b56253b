"""The account records: one reply row each, typed fields in "TAG" order."""
import dataclasses

import pytest

from sim.account import FUNCTIONS, row
from velmora.account import farrecs, homerecs

RECORDS = [(homerecs.DMargin, "107"), (homerecs.DPosition, "103"), (homerecs.DUnliquidation, "102"),
           (farrecs.FMargin, "009"), (farrecs.FPosition, "002"), (farrecs.FUnliquidation, "021")]
KINDS = {"i": int, "f": float, "t": str}


@pytest.mark.parametrize("record, function", RECORDS, ids=lambda v: getattr(v, "__name__", v))
def test_fields_in_tag_order_with_their_types(record, function):
    expected = [(name, KINDS[kind]) for name, kind in FUNCTIONS[function][0]]
    assert [(f.name, f.type) for f in dataclasses.fields(record)] == expected
    values = {name: {int: "7", float: " 12.5 ", str: f"<{name}>"}[kind] for name, kind in expected}
    built = record(row(function, **values))
    for name, kind in expected:
        assert getattr(built, name) == {int: 7, float: 12.5, str: f"<{name}>"}[kind]
        assert type(getattr(built, name)) is kind


class Blank(str):
    """A text that strips to nothing, whatever it holds."""

    def strip(self, chars=None):
        return ""


def test_values_as_the_service_may_send_them():
    base = row("103")
    cases = {
        "ot_qty_b": [(3, 3), ("  4 ", 4), ("", 0), (None, 0), (5.0, 5), ("1.0", 1), (" 2.00 ", 2),
                     (" \t\u3000\n", 0), (Blank(" 7 "), 0)],
        "strike_price": [(21000, 21000.0), ("1e3", 1000.0), ("", 0.0), (None, 0.0), (2.5, 2.5), ("\u3000", 0.0)],
        "product": [("TXF", "TXF"), (None, ""), (5, "5"), (2.5, "2.5")],  # a number as its text
    }
    for field, pairs in cases.items():
        tag = f"TAG{[n for n, _ in FUNCTIONS['103'][0]].index(field)}"
        for given, held in pairs:
            record = homerecs.DPosition({**base, tag: given})
            assert getattr(record, field) == held and type(getattr(record, field)) is type(held)
    margin = homerecs.DMargin(row("107", iamt="368000", mamt="282000.5"))
    assert margin.iamt - margin.mamt == 85999.5  # arithmetic without converting


@pytest.mark.parametrize("tag, value, error, text", [
    ("TAG10", "2.5", ValueError, "DPosition.ot_qty_b (TAG10): not an integer: '2.5'"),
    ("TAG10", "x", ValueError, "DPosition.ot_qty_b (TAG10): not an integer: 'x'"),
    ("TAG10", 2.5, ValueError, "DPosition.ot_qty_b (TAG10): not an integer: 2.5"),
    ("TAG10", True, TypeError, "DPosition.ot_qty_b (TAG10): expected an integer, got bool"),
    ("TAG9", "abc", ValueError, "DPosition.strike_price (TAG9): could not convert string to float: 'abc'"),
    ("TAG9", [1], TypeError, "DPosition.strike_price (TAG9): expected a number, got list"),
    ("TAG6", True, TypeError, "DPosition.product (TAG6): expected text, got bool"),
    ("TAG6", {}, TypeError, "DPosition.product (TAG6): expected text, got dict"),
])
def test_a_value_of_the_wrong_kind(tag, value, error, text):
    with pytest.raises(error) as raised:
        homerecs.DPosition({**row("103"), tag: value})
    assert str(raised.value) == text


def test_rows_that_are_not_rows():
    partial = row("009")
    del partial["TAG39"]
    with pytest.raises(KeyError) as missing:
        farrecs.FMargin(partial)
    field = dataclasses.fields(farrecs.FMargin)[39].name
    assert missing.value.args == (f"FMargin.{field} (TAG39): 回覆缺少此欄位",)
    with pytest.raises(TypeError, match="^'NoneType' object is not subscriptable$"):
        farrecs.FMargin(None)
    with pytest.raises(TypeError):
        farrecs.FMargin(["TAG0"])
    with pytest.raises(TypeError):
        farrecs.FMargin()


def test_responses():
    assert homerecs.Response(ok=True, error="") == homerecs.Response(True, "", None)
    assert repr(homerecs.Response(ok=False, error="x")) == "Response(ok=False, error='x')"  # data: always None
    margin = homerecs.DMargin(row("107"))
    assert str(homerecs.DMarginResponse(ok=True, error="", data=margin)).startswith(
        "DMarginResponse(ok=True, error='', data=DMargin(total_count=0")
    with pytest.raises(TypeError):
        farrecs.FMarginResponse(ok=True, error="")
    assert [f.name for f in dataclasses.fields(farrecs.FPositionResponse)] == ["ok", "error", "data"]
