"""Domestic quote records: rows by position, conversions, dataclass traits."""
import dataclasses
import typing

import pytest

import velmora.quote.homerecs as recs

TRADE8 = ["TXFG5", "132333276000", "21857", "2", "1000", "10", "11", "132333178000"]
BOOK = ["TXFG5", "21704", "5", "21703", "3", "21702", "7", "21701", "3", "21700", "5",
        "21705", "1", "21706", "2", "21707", "3", "21708", "4", "21709", "6"]
SETTLE = ["TXFG5"] + [str(i) for i in range(1, 23)]


def trade(extra):
    return recs.DTickDataTrade(TRADE8 + extra)


@pytest.mark.parametrize("extra, prices, quantities", [
    ([], [], []),
    (["x", "1"], [], []),                            # 10 elements: no details
    (["x", "1", "5"], [], []),                       # 11 elements: still none
    (["x", "1", "5", "6"], [5.0], [6]),
    (["x", "0", "5", "6"], [], []),
    (["x", "-2", "5", "6"], [], []),
    (["x", "3", "1", "2", "3", "4", "5"], [1.0, 3.0, 5.0], [2, 4]),  # last quantity missing
    (["x", "1", "1", "2", "3", "4"], [1.0], [2]),    # pairs beyond the count ignored
])
def test_trade_detail_pairs(extra, prices, quantities):
    t = trade(extra)
    assert (t.matchpricedata, t.matchqtydata) == (prices, quantities)
    assert (t.matchprice, t.matchquantity, t.matchsellcnt, t.matchtime) == (21857.0, 2, 11, "132333178000")


def test_trade_count_beyond_row_raises_index_error():
    with pytest.raises(IndexError):
        trade(["x", "3", "1", "2"])


@pytest.mark.parametrize("cls, row, needed", [
    (recs.DTickDataTrade, TRADE8, 8),
    (recs.DTickDataBeforeTrade, TRADE8 + ["a", "b", "c", "d"], 8),
    (recs.DTickDataHighLow, ["TXFG5", "105141451000", "21857", "21675"], 4),
    (recs.DIndexData, ["TXF", "133325000000", "22003.5"], 3),
    (recs.DTickDataBidOffer, BOOK, 21),
    (recs.DTickDataBeforeBidOffer, BOOK, 21),
    (recs.DTickDataOpen, ["TXFG5", "084500060000", "21800", "12"], 4),
    (recs.DTickDataSettle, SETTLE, 23),
])
def test_short_rows_fail_and_long_rows_are_cut(cls, row, needed):
    assert cls(row) == cls(data=list(row) + ["0"] * 4)
    with pytest.raises(IndexError):
        cls(row[:needed - 1])
    with pytest.raises(TypeError, match="data"):
        cls(tuple(row))


def test_book_levels_and_settlement_positions():
    b = recs.DTickDataBidOffer(BOOK)
    assert [b.bp1, b.bp2, b.bp3, b.bp4, b.bp5] == [21704.0, 21703.0, 21702.0, 21701.0, 21700.0]
    assert [b.bq1, b.bq2, b.bq3, b.bq4, b.bq5] == [5, 3, 7, 3, 5]
    assert [b.sp1, b.sp5, b.sq1, b.sq5] == [21705.0, 21709.0, 1, 6]
    before = recs.DTickDataBeforeBidOffer(BOOK)
    assert b != before and repr(b).replace("DTickDataBidOffer", "X") == repr(before).replace(
        "DTickDataBeforeBidOffer", "X")
    s = recs.DTickDataSettle(SETTLE)
    assert (s.close_price, s.total_bid_orders, s.settlement_price, s.block_trade_volume) == (8.0, 9, 20.0, 22)


def test_text_forms_equality_and_hashing():
    index = recs.DIndexData(["TXF", "133325000000", "22003.5"])
    assert repr(index) == "DIndexData(index_kind='TXF', index_time='133325000000', index_value=22003.5)"
    hl = recs.DTickDataHighLow(["TXFG5", "105141451000", "21857", "21675"])
    assert repr(recs.DTickDataHighLowResponse(ok=True, error="", data=hl)) == (
        "DTickDataHighLowResponse(ok=True, error='', data=DTickDataHighLow(commodityid='TXFG5', "
        "showtime='105141451000', dayhighprice=21857.0, daylowprice=21675.0))")
    assert repr(recs.BarData()) == ("BarData(productId='', productkind='', date='', time='', open=0.0, "
                                    "high=0.0, low=0.0, close=0.0, volume=0)")
    assert "data=[]" in repr(recs.BarDataResponse(True, "", []))
    assert recs.DTickDataHighLowResponse(True, "", hl) != hl
    with pytest.raises(TypeError):
        hash(hl)
    with pytest.raises(TypeError):
        recs.DTickDataTradeResponse(True, "")
    with pytest.raises(TypeError):
        recs.BarData(1)


def test_module_layout_types_and_docstrings():
    assert recs.__doc__ == "內期行情物件"
    classes = [n for n, v in vars(recs).items() if isinstance(v, type) and v.__module__ == recs.__name__]
    assert classes == [
        "DTickDataTrade", "DTickDataHighLow", "DTickDataBeforeTrade", "DIndexData", "DTickDataBidOffer",
        "DTickDataBeforeBidOffer", "DTickDataOpen", "DTickDataSettle", "DTickDataSettleResponse",
        "DTickDataTradeResponse", "DTickDataBeforeTradeResponse", "DTickDataHighLowResponse",
        "DTickDataOpenResponse", "DIndexDataResponse", "DTickDataBidOfferResponse",
        "DTickDataBeforeBidOfferResponse", "BarData", "BarDataResponse"]
    assert recs.List is typing.List and recs.dataclass is dataclasses.dataclass
    types = {f.name: f.type for f in dataclasses.fields(recs.DTickDataTrade)}
    assert types["matchprice"] is float and types["matchpricedata"] == typing.List[float]
    assert dataclasses.fields(recs.DTickDataTradeResponse)[2].type is recs.DTickDataTrade
    assert dataclasses.fields(recs.BarDataResponse)[2].type == typing.List[recs.BarData]
    assert recs.DTickDataTrade.__doc__ == "成交價揭示"
    assert recs.DTickDataTradeResponse.__doc__ == "\n    成交價量查詢回覆物件\n    "
    assert recs.BarDataResponse.__doc__ == "K線資料回覆物件"


def test_conversions_go_through_common_looked_up_at_each_call(monkeypatch):
    calls = []

    class Spy:
        @staticmethod
        def parse_float(text):
            calls.append(("f", text))
            return -1.0

        @staticmethod
        def parse_number(text):
            calls.append(("n", text))
            return -2

    monkeypatch.setattr(recs, "Common", Spy)
    hl = recs.DTickDataHighLow(["A", "t", "1", "2\n"])
    assert (hl.dayhighprice, hl.daylowprice) == (-1.0, -1.0)
    assert calls == [("f", "1"), ("f", "2\n")]
    with pytest.raises(ValueError):
        monkeypatch.setattr(Spy, "parse_number", staticmethod(int))
        recs.DTickDataOpen(["A", "t", "1", "x"])


@pytest.mark.parametrize("count, error", [(None, TypeError), ("2", TypeError), (2.5, TypeError)])
def test_a_pair_count_that_is_no_integer_raises(monkeypatch, count, error):
    class Odd(recs.Common):
        @staticmethod
        def parse_number(text):
            return count if text == "n" else 1

    monkeypatch.setattr(recs, "Common", Odd)
    with pytest.raises(error):
        recs.DTickDataTrade(["A", "t", "1", "1", "1", "1", "1", "m", "", "n", "1", "2"])
