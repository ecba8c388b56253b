"""Every method of StockFeed checks its `self`: a foreign object or an instance whose C++ part was never
built raises instead of crashing the interpreter."""
import pytest

from support import compiled_methods, foreign_self_text, unready_instances
from velmora.quote.stockfeed import StockFeed

CASES = compiled_methods(StockFeed)


@pytest.mark.parametrize("name, arity", CASES, ids=[name for name, _ in CASES])
def test_a_foreign_or_unready_self_is_refused(name, arity):
    with pytest.raises(TypeError, match=foreign_self_text(StockFeed, name)):
        getattr(StockFeed, name)(object(), *[None] * arity)
    for instance in unready_instances(StockFeed).values():
        with pytest.raises(RuntimeError, match="not initialised"):
            getattr(instance, name)(*[None] * arity)


def test_the_sweep_sees_every_operation():
    names = {name for name, _ in CASES}
    assert {"start", "close", "_streamlink_on_message", "_callback", "get_subscribe", "sub_otc_index",
            "query_otc_index_data", "set_sever_by_name"} <= names
