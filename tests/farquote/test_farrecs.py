"""Foreign quote records: the contract key, tick records from (contract, item), dataclass traits."""
import dataclasses

import pytest

import velmora.quote.farrecs as recs

NQ = recs.FContract("CME", "NQ", "202509", "", "F", "1", "100")
TICKS = [recs.FTickDataTrade, recs.FTickDataBid, recs.FTickDataOffer, recs.FTickDataImplied,
         recs.FTickDataHighLow, recs.FTickDataOpenclose, recs.FTickDataSettle]
HEAD = ["exchage", "symbol", "ym", "cp", "strike", "display_denominator", "display_multiply"]


def levels(side):
    return [f"{side}DOM{k}{what}" for k in range(1, 11) for what in ("Price", "Volume")]


@pytest.mark.parametrize("cls, values, shortest", [
    (recs.FTickDataTrade, ["total", "lastprice", "lastvolume", "time"], 5),
    (recs.FTickDataBid, levels("Bid"), 21),
    (recs.FTickDataOffer, levels("Offer"), 21),
    (recs.FTickDataImplied, ["ImpliedBidPrice", "ImpliedBidVolume", "ImpliedOfferPrice", "ImpliedOfferVolume"], 5),
    (recs.FTickDataHighLow, ["High", "Low"], 3),
    (recs.FTickDataOpenclose, ["Opening", "Closing"], 3),
    (recs.FTickDataSettle, ["CurrStl", "NewStl"], 3),
])
def test_tick_records_read_their_item_by_position(cls, values, shortest):
    fields = dataclasses.fields(cls)
    assert [f.name for f in fields] == HEAD + values
    data = ["P9"] + [str(10 + i) for i in range(shortest - 1)]
    rec = cls(NQ, data)
    for i, f in enumerate(fields[7:], start=1):
        expected = {"int": int, "float": float, "str": str}[f.type](data[i])
        assert getattr(rec, f.name) == expected and type(getattr(rec, f.name)) is type(expected)
    # The kind code is never read; values after the last one read are ignored.
    assert cls(contract=NQ, data=["anything"] + data[1:] + ["7", "8"]) == rec
    with pytest.raises(IndexError):
        cls(NQ, data[:-1])
    for bad in (tuple(data), None, type("L", (list,), {})(data)):
        with pytest.raises(TypeError, match="'data'"):
            cls(NQ, bad)


def test_head_comes_from_the_contract_by_name():
    rec = recs.FTickDataTrade(NQ, ["P1", "33017", "21857.75", "1", "041835084"])
    assert repr(rec) == ("FTickDataTrade(exchage='CME', symbol='NQ', ym='202509', cp='F', strike='', "
                         "display_denominator=1.0, display_multiply=100.0, total=33017, lastprice=21857.75, "
                         "lastvolume=1, time='041835084')")

    class Duck:  # any object with the seven attributes serves
        exchage, symbol, ym, strike, cp = "CBT", "ZC", "202512", "450", "C"
        display_denominator, display_multiply = "8", "1"
    settle = recs.FTickDataSettle(Duck(), ["P7", "1.5", "2"])
    assert (settle.cp, settle.strike, settle.display_denominator, settle.NewStl) == ("C", "450", 8.0, 2.0)
    del Duck.cp
    with pytest.raises(AttributeError):
        recs.FTickDataSettle(Duck(), ["P7", "1", "2"])


def test_contract_key_equality_and_text_form():
    a = recs.FContract("CME", "NQ", "202509", "", "F", 0, 0)
    assert a == recs.FContract(display_multiply=0.0, cp="F", strike="", ym="202509", symbol="NQ",
                               exchage="CME", display_denominator=0)
    assert a != recs.FContract("CME", "NQ", "202509", "", "F", "1", 0)
    assert a != recs.FContract("CME", "NQ", "202509", "F", "", 0, 0)      # strike and cp swapped
    assert a != ("CME", "NQ", "202509", "", "F", 0, 0)
    registry = [recs.FContract("CME", "NQ", "202509", "", "F", 0, 0)]
    assert a in registry
    registry.remove(a)
    assert registry == []
    assert repr(a) == ("FContract(exchage='CME', symbol='NQ', ym='202509', strike='', cp='F', "
                       "display_denominator=0, display_multiply=0)")
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        set([a])
    with pytest.raises(TypeError):
        assert a < a
    with pytest.raises(TypeError):
        recs.FContract("CME", "NQ", "202509", "", "F", 0)


def test_records_of_different_kinds_differ_and_fields_stay_assignable():
    hl = recs.FTickDataHighLow(NQ, ["P5", "2", "1"])
    oc = recs.FTickDataOpenclose(NQ, ["P6", "2", "1"])
    assert hl != oc and hl == recs.FTickDataHighLow(NQ, ["P5", "2", "1"])
    hl.High = 9.5
    assert "High=9.5" in repr(hl) and hl != recs.FTickDataHighLow(NQ, ["P5", "2", "1"])


def test_responses_and_bars():
    response = recs.FTickDataTradeResponse(ok=True, error="", data=recs.FTickDataHighLow(NQ, ["P5", "2", "1"]))
    assert repr(response).startswith("FTickDataTradeResponse(ok=True, error='', data=FTickDataHighLow(exchage=")
    with pytest.raises(TypeError):
        recs.FTickDataSettleResponse(True, "")
    assert repr(recs.BarData()) == ("BarData(productId='', productkind='', date='', time='', open=0.0, high=0.0, "
                                    "low=0.0, close=0.0, volume=0)")
    with pytest.raises(TypeError):
        recs.BarData(1)
    with pytest.raises(TypeError):
        recs.BarData(productId="x")


def test_module_layout_annotations_and_docstrings():
    public = [n for n in vars(recs) if not n.startswith("_")]
    classes = ["FContract"] + [c.__name__ for c in TICKS] + [c.__name__ + "Response" for c in TICKS] + [
        "BarData", "BarDataResponse"]
    assert [n for n in public if n in classes] == classes
    assert {"Common", "dataclass", "List"} <= set(public)
    assert recs.__doc__ == "外期行情物件"
    for name in classes:
        cls = getattr(recs, name)
        assert dataclasses.is_dataclass(cls) and cls.__module__ == "velmora.quote.farrecs"
        assert all(isinstance(t, str) for t in cls.__annotations__.values())
    assert recs.FTickDataTrade.__doc__ == "即時成交價量"
    assert recs.FTickDataOffer.__doc__ and "\n" not in recs.FTickDataOffer.__doc__
    assert recs.FTickDataSettleResponse.__doc__ == "\n    結算價查詢回覆物件\n    "
    assert recs.FContract.__doc__.startswith("FContract(exchage")
    assert recs.BarDataResponse.__annotations__["data"] == "List[BarData]"
    assert recs.FTickDataBidResponse.__annotations__ == {"ok": "bool", "error": "str", "data": "FTickDataBid"}


def test_conversions_go_through_common_looked_up_at_each_call(monkeypatch):
    calls = []

    class Spy:
        @staticmethod
        def parse_float(v):
            calls.append(("f", v))
            return -1.0

        @staticmethod
        def parse_number(v):
            calls.append(("n", v))
            return -2

    monkeypatch.setattr(recs, "Common", Spy)
    rec = recs.FTickDataTrade(NQ, ["P1", "5", "6", "7", "t"])
    assert calls == [("f", "1"), ("f", "100"), ("n", "5"), ("f", "6"), ("n", "7")]
    assert (rec.display_denominator, rec.total, rec.lastprice, rec.time) == (-1.0, -2, -1.0, "t")
