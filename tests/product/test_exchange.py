"""Exchange record and the process-wide exchange table."""
import dataclasses

import pytest

from velmora.product import exchange
from velmora.product.exchange import EXCHANGE, EXCHANGES

CME = {"exchange": "CME", "name": "芝加哥商品交易所", "country": "USA", "currency": "USD", "shortname": "CME"}


def test_record_from_one_json_object():
    record = EXCHANGE(dict(CME, extra="ignored"))
    assert repr(record) == ("EXCHANGE(exchange='CME', name='芝加哥商品交易所', country='USA', "
                            "currency='USD', shortname='CME')")
    assert [(f.name, f.type) for f in dataclasses.fields(EXCHANGE)] == [
        ("exchange", "str"), ("name", "str"), ("country", "str"), ("currency", "str"), ("shortname", "str")]
    assert not hasattr(record, "extra")
    assert record == EXCHANGE(data=dict(CME)) and record != EXCHANGE(dict(CME, name="x"))
    with pytest.raises(TypeError):
        hash(record)
    assert EXCHANGE({**CME, "country": None}).country is None  # stored as sent


class Sub(dict):
    pass


@pytest.mark.parametrize("bad, type_name", [(None, "NoneType"), ([CME], "list"), (Sub(CME), "Sub")])
def test_refuses_anything_but_a_dict(bad, type_name):
    with pytest.raises(TypeError, match=rf"^Argument 'data' has incorrect type \(expected dict, got {type_name}\)$"):
        EXCHANGE(bad)


def test_first_missing_key_in_field_order():
    with pytest.raises(KeyError) as e:
        EXCHANGE({"exchange": "CME", "currency": "USD"})
    assert e.value.args == ("name",)


def test_table_is_one_assignable_class_attribute(run_python):
    assert [n for n in vars(exchange) if not n.startswith("_")] == ["EXCHANGE", "EXCHANGES"]
    assert dataclasses.is_dataclass(EXCHANGES) and dataclasses.fields(EXCHANGES) == ()
    code = (
        "from velmora.product.exchange import EXCHANGES, EXCHANGE\n"
        "assert EXCHANGES.EXCHANGES == {}\n"
        "kept = EXCHANGES.EXCHANGES\n"
        "EXCHANGES.EXCHANGES = {}\n"
        "EXCHANGES.EXCHANGES['CME'] = EXCHANGE(" + repr(CME) + ")\n"
        "import velmora.product.exchange as again\n"
        "assert again.EXCHANGES.EXCHANGES['CME'].exchange == 'CME' and kept == {}\n"
        "print('ok')\n"
    )
    assert run_python(code).stdout == "ok\n"
