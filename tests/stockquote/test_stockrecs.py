"""Stock quote records: columns by position, the value kinds, dataclass traits."""
import dataclasses

import pytest

import velmora.quote.stockrecs as recs
from sim.stockquote import BASE, INDEX, OPEN_CLOSE, TICK

QUOTES = [
    (recs.BaseData, BASE, 18),
    (recs.OTCBaseData, BASE, 18),
    (recs.TickData, TICK, 27),
    (recs.TickDataOpenClose, OPEN_CLOSE, 7),
    (recs.IndexData, INDEX, 3),
]


@pytest.mark.parametrize("cls, row, columns", QUOTES)
def test_rows_by_position_short_long_and_wrong_kinds(cls, row, columns):
    assert len(dataclasses.fields(cls)) == columns
    assert cls(row) == cls(data=row + ["9", "x"])          # extra columns ignored
    with pytest.raises(IndexError):
        cls(row[:columns - 1])
    for wrong in (tuple(row), None, type("Sub", (list,), {})(row)):
        with pytest.raises(TypeError, match=r"data.*list"):
            cls(wrong)
    with pytest.raises(TypeError):
        cls(row, row)
    with pytest.raises(TypeError):
        cls(rows=row)


def test_base_data_keep_every_column_as_sent():
    b = recs.BaseData(BASE)
    assert (b.product_name, b.reference_price, b.non_10_denomination) == ("台積電    ", "1055.0000", " ")
    assert (b.matching_cycle_seconds, b.foreign_stock_identifier, b.trading_unit) == ("0", " ", "1000")
    o = recs.OTCBaseData(BASE)
    # The same columns: the stock type is column 5, the matching cycle the
    # column the listed record keeps as its foreign-stock identifier.
    assert (o.stock_type, o.reference_price, o.matching_cycle_seconds, o.trading_unit) == (
        "1055.0000", "1160.0000", " ", "1000")
    assert not hasattr(o, "foreign_stock_identifier") and not hasattr(b, "stock_type")


def test_tick_values_convert_as_int_and_float():
    t = recs.TickData(TICK[:4] + [" 2334 ", "1035.0", "1_2"] + TICK[7:])
    assert (t.cumulative_volume, t.trade_price, t.trade_volume) == (2334, 1035.0, 12)
    assert (t.best_bid_price_1, t.best_bid_volume_5, t.best_ask_price_1, t.best_ask_volume_5) == (
        1035.0, 500, 1040.0, 510)
    assert (t.match_time, t.limit_up_down_note) == ("133000000000", "0")
    numbers = recs.TickData(TICK[:4] + [7.9, 3, 12] + TICK[7:])
    assert (numbers.cumulative_volume, numbers.trade_price) == (7, 3.0)
    oc = recs.TickDataOpenClose(OPEN_CLOSE)
    assert (oc.open_price, oc.cumulative_volume, oc.time) == (1030.0, 23456, "999999999999")
    i = recs.IndexData(INDEX)
    assert (i.index_code, i.index_time, i.latest_index) == ("IX0001", "999999", 22003.5)


@pytest.mark.parametrize("column, text", [(4, "1035.0"), (5, ""), (6, "  "), (4, "1e3"), (5, "abc")])
def test_a_column_that_is_no_number_of_its_kind_fails(column, text):
    row = list(TICK)
    row[column] = text
    with pytest.raises(ValueError):
        recs.TickData(row)


def test_dataclass_traits():
    a, b = recs.TickData(TICK), recs.TickData(list(TICK))
    assert a == b and a is not b and a != recs.TickDataOpenClose(OPEN_CLOSE)
    with pytest.raises(TypeError):
        hash(a)
    assert repr(recs.IndexData(INDEX)) == "IndexData(index_code='IX0001', index_time='999999', latest_index=22003.5)"
    assert recs.TickData.__annotations__["trade_price"] == "float"
    assert recs.BaseData.__annotations__["non_10_denomination"] == "bool"
    assert recs.TickData.__doc__ == "\n    個股競價交易即時行情資訊\n    "
    assert recs.OTCBaseData.__doc__ == "\n   上櫃股票個股基本資料 \n    "
    earlier = recs.IndexData(INDEX)
    recs.IndexData(["IX0043", "1", "2"])
    assert earlier.index_code == "IX0001"


@pytest.mark.parametrize("response, data", [
    ("BaseDataResponse", "BaseData"), ("OTCBaseDataResponse", "OTCBaseData"),
    ("TickDataResponse", "TickData"), ("TickDataOpenCloseResponse", "TickDataOpenClose"),
    ("IndexDataResponse", "IndexData"),
])
def test_response_records(response, data):
    cls = getattr(recs, response)
    assert [(f.name, f.type) for f in dataclasses.fields(cls)] == [("ok", "bool"), ("error", "str"), ("data", data)]
    record = recs.IndexData(INDEX)
    r = cls(True, "", record)
    assert (r.ok, r.error, r.data) == (True, "", record) == (cls(ok=True, error="", data=record).ok, "", record)
    with pytest.raises(TypeError):
        cls(ok=True, error="")


def test_module_namespace_order():
    names = [n for n in vars(recs) if not n.startswith("_")]
    assert names[-11:] == ["dataclass", "BaseData", "OTCBaseData", "TickData", "TickDataOpenClose", "IndexData",
                           "BaseDataResponse", "TickDataResponse", "TickDataOpenCloseResponse",
                           "IndexDataResponse", "OTCBaseDataResponse"]
    assert "Common" in names
    assert recs.__doc__ == "現貨行情物件"
