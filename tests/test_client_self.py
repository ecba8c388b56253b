"""Every method of a client built on the shared engines checks its `self`: a foreign object or an
instance whose C++ part was never built raises instead of crashing the interpreter."""
import pytest

from support import compiled_methods, foreign_self_text, unready_instances
from velmora.quote.farfeed import FarFeed
from velmora.quote.homefeed import HomeFeed
from velmora.trade.fardesk import FarDesk
from velmora.trade.homedesk import HomeDesk

# The stock quote client and the account books sweep themselves beside their own tests.
CLIENTS = [HomeFeed, FarFeed, HomeDesk, FarDesk]
CASES = [(cls, name, arity) for cls in CLIENTS for name, arity in compiled_methods(cls)]
IDS = [f"{cls.__name__}.{name}" for cls, name, _ in CASES]


@pytest.mark.parametrize("cls, name, arity", CASES, ids=IDS)
def test_a_foreign_self_is_a_type_error(cls, name, arity):
    with pytest.raises(TypeError, match=foreign_self_text(cls, name)):
        getattr(cls, name)(object(), *[None] * arity)


@pytest.mark.parametrize("cls, name, arity", CASES, ids=IDS)
def test_an_uninitialised_instance_is_refused(cls, name, arity):
    for instance in unready_instances(cls).values():
        with pytest.raises(RuntimeError, match="not initialised"):
            getattr(instance, name)(*[None] * arity)


def test_the_sweep_sees_every_operation():
    names = {name for name, _ in compiled_methods(HomeFeed)}
    assert {"start", "close", "_streamlink_on_message", "_callback", "subscribe_index_data",
            "get_history_bardata"} <= names


def test_an_initialised_subclass_works():
    class Mine(HomeFeed):
        def __init__(self):
            super().__init__()
            self.seen = []

    feed = Mine()
    feed.close()
    assert feed.get_current_server()[0] is False
