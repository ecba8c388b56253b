"""Catalogue records (dataclasses) and server-record shapes (plain classes)."""
import dataclasses
import importlib

import pytest

HOME_PRODUCT = {"kind_id": "TXF", "name": "臺指", "stock_id": "", "subtype": "I",
                "contract_size": 200, "strike_price_decimal_locator": 0}
FAR_PRODUCT = {"exchange": "CBT", "symbol": "10Y", "type": "F", "name": "十年美債",
               "shortname": "10Y", "country": "USA", "currency": "USD"}
HOME_CONTRACT = {"prod_id": "TXFK5", "month": "202511", "cp": None, "stikeprice": 0,
                 "maxprice": 28360, "minprice": 23206, "premium": 0, "divdate": "20251119"}
FAR_CONTRACT = {"exchange": "CME", "symbol": "NQ", "type": "F", "monthyear": "202512",
                "strikeprice": "0.0000000", "cp": "", "lasttradedate": "20251219",
                "firsttradedate": "20240315", "deliverydate": "20251219"}

# (module, class, documentation text, a JSON object holding every field in order)
CATALOGUE = [
    ("homeproduct", "HomeProduct", "內期商品", HOME_PRODUCT),
    ("farproduct", "FarProduct", "外期商品", FAR_PRODUCT),
    ("homecontract", "HomeContract", "內期商品合約檔", HOME_CONTRACT),
    ("farcontract", "FarContract", "外期商品合約檔", FAR_CONTRACT),
]
SHAPES = [
    ("q41", "Q41", "內期商品", HOME_PRODUCT),
    ("q40", "Q40", "內期商品合約檔", HOME_CONTRACT),
    ("tickerinfo", "TICKERINFO", "外期商品", FAR_PRODUCT),
    ("tickerdeal", "TICKERDEAL", "外期商品合約檔", FAR_CONTRACT),
]
ALL = CATALOGUE + SHAPES
# Each shape has the same fields, keys and types as its catalogue record.
PAIRS = [(CATALOGUE[0], SHAPES[0]), (CATALOGUE[2], SHAPES[1]),
         (CATALOGUE[1], SHAPES[2]), (CATALOGUE[3], SHAPES[3])]


def record_class(module, name):
    return getattr(importlib.import_module(f"velmora.product.{module}"), name)


def ids(rows):
    return [row[1] for row in rows]


class Sub(dict):
    pass


@pytest.mark.parametrize("module, name, doc, data", ALL, ids=ids(ALL))
def test_builds_from_exact_dict_storing_values_unchanged(module, name, doc, data):
    cls = record_class(module, name)
    record = cls(dict(data, extra_key="ignored"))
    assert cls.__doc__ == doc
    assert {k: getattr(record, k) for k in data} == data
    assert not hasattr(record, "extra_key")
    assert list(cls.__annotations__) == list(data)
    assert type(cls(data=data).__dict__[list(data)[-1]]) is type(data[list(data)[-1]])


@pytest.mark.parametrize("module, name, doc, data", ALL, ids=ids(ALL))
@pytest.mark.parametrize("bad", [None, [], Sub()], ids=["None", "list", "dict-subclass"])
def test_refuses_anything_but_a_dict(module, name, doc, data, bad):
    with pytest.raises(TypeError) as caught:
        record_class(module, name)(bad)
    assert str(caught.value) == (
        f"Argument 'data' has incorrect type (expected dict, got {type(bad).__name__})")


@pytest.mark.parametrize("module, name, doc, data", ALL, ids=ids(ALL))
@pytest.mark.parametrize("call", [(), ("two", "args")], ids=["no-arg", "two-args"])
def test_wrong_call_is_a_type_error(module, name, doc, data, call):
    cls = record_class(module, name)
    with pytest.raises(TypeError):
        cls(*call)
    with pytest.raises(TypeError):
        cls(record=data)
    with pytest.raises(TypeError):
        cls(data, data=data)


@pytest.mark.parametrize("module, name, doc, data", ALL, ids=ids(ALL))
def test_first_missing_key_in_field_order_is_reported(module, name, doc, data):
    keys = list(data)
    partial = {k: data[k] for k in keys if k not in (keys[2], keys[-1])}
    with pytest.raises(KeyError) as caught:
        record_class(module, name)(partial)
    assert caught.value.args == (keys[2],)


@pytest.mark.parametrize("module, name, doc, data", CATALOGUE, ids=ids(CATALOGUE))
def test_catalogue_records_are_dataclasses(module, name, doc, data):
    cls = record_class(module, name)
    a, b = cls(data), cls(dict(data))
    assert [f.name for f in dataclasses.fields(a)] == list(data)
    assert a == b and a is not b
    assert a != type("Other", (), dict(data))()
    with pytest.raises(TypeError):
        {a}  # noqa: B018 - hashing must raise
    setattr(a, next(iter(data)), "changed")  # not frozen
    assert a != b
    fields = ", ".join(f"{k}={v!r}" for k, v in data.items())
    assert repr(b) == f"{name}({fields})"


def test_text_form_keeps_the_sent_types():
    from velmora.product.homecontract import HomeContract
    from velmora.product.homeproduct import HomeProduct
    assert repr(HomeProduct(HOME_PRODUCT)) == (
        "HomeProduct(kind_id='TXF', name='臺指', stock_id='', subtype='I', contract_size=200, "
        "strike_price_decimal_locator=0)")
    assert "cp=None" in repr(HomeContract(HOME_CONTRACT))


@pytest.mark.parametrize("module, name, doc, data", SHAPES, ids=ids(SHAPES))
def test_shapes_are_plain_classes(module, name, doc, data):
    cls = record_class(module, name)
    a, b = cls(data), cls(data)
    assert not dataclasses.is_dataclass(cls)
    assert a != b and a == a
    assert len({a, b}) == 2 and {a: 1}[a] == 1
    assert repr(a).startswith(f"<velmora.product.{module}.{name} object at ")
    assert not any(hasattr(cls, field) for field in data)


@pytest.mark.parametrize("record_row, shape_row", PAIRS, ids=[s[1] for _, s in PAIRS])
def test_shape_never_equals_its_catalogue_record(record_row, shape_row):
    record = record_class(*record_row[:2])(record_row[3])
    shape = record_class(*shape_row[:2])(shape_row[3])
    assert record_class(*record_row[:2]).__annotations__ == record_class(*shape_row[:2]).__annotations__
    assert record != shape and shape != record


@pytest.mark.parametrize("module, holder, dataclass", [
    ("homeproduct", "HomeProducts", True), ("farproduct", "FarProducts", True),
    ("q41", "Q41S", False), ("tickerinfo", "TICKERINFOS", False),
])
def test_table_holders(module, holder, dataclass):
    cls = record_class(module, holder)
    assert type(getattr(cls, holder)) is dict
    assert dataclasses.is_dataclass(cls) is dataclass
    if dataclass:
        assert dataclasses.fields(cls) == ()
        assert repr(cls()) == f"{holder}()" and cls() == cls()


def test_catalogue_modules_carry_dataclass_and_shapes_import_nothing():
    for module, *_ in CATALOGUE:
        assert importlib.import_module(f"velmora.product.{module}").dataclass is dataclasses.dataclass
    for module, *_ in SHAPES:
        assert not hasattr(importlib.import_module(f"velmora.product.{module}"), "dataclass")


def test_tables_are_empty_in_a_fresh_process(run_python):
    run_python("from velmora.product import homeproduct, farproduct, q41, tickerinfo\n"
               "import velmora.velmora\n"
               "assert homeproduct.HomeProducts.HomeProducts == {} == farproduct.FarProducts.FarProducts\n"
               "assert q41.Q41S.Q41S == {} == tickerinfo.TICKERINFOS.TICKERINFOS\n")
