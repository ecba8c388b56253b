"""What order() reads of the caller's record is what getattr reads, whatever
the record is: the desk's own record class, a subclass, another object, or
the own class after a property took over one of its fields."""
import dataclasses
from types import SimpleNamespace

import pytest

from trade.desk_support import VARIANTS, DeskEnv


@pytest.fixture(params=VARIANTS, ids=str)
def env(request, in_tmp_cwd):
    with DeskEnv(request.param) as env:
        yield env


def own(env, monkeypatch):
    return env.order(price=7, note="n7")


def subclass(env, monkeypatch):
    class Priced(env.variant.order_record):
        price = property(lambda self: 7, lambda self, value: None)

    record = Priced(**{**env.variant.order_values, "note": "n7"})
    return record


def namespace(env, monkeypatch):
    return SimpleNamespace(**dataclasses.asdict(env.order(price=7, note="n7")))


def own_with_a_property(env, monkeypatch):
    record = env.order(price=1, note="n1")  # made, its fields kept, before the class changes
    env.start().order(env.order())  # the desk has read records of the class as it was
    monkeypatch.setattr(env.variant.order_record, "price", property(lambda self: 7), raising=False)
    monkeypatch.setattr(env.variant.order_record, "note", property(lambda self: "n7"), raising=False)
    return record


@pytest.mark.parametrize("make", [own, subclass, namespace, own_with_a_property])
def test_the_order_sent_holds_what_getattr_reads(env, make, monkeypatch):
    record = make(env, monkeypatch)
    desk = env.start()
    sent = len(env.server.orders)
    response = desk.order(record)
    assert response.issend, response
    request = env.server.wait_order(sent + 1)
    assert request.fields["price"] == "7" and response.note == "n7"


def wire_of(desk):
    return type(desk._replylogic)


def request_class_of(desk):
    wire = wire_of(desk)
    return getattr(wire, "Send200" if hasattr(wire, "Send200") else "Send210")


def test_request_records_start_alike_however_made(env, monkeypatch):
    desk = env.start()
    make = request_class_of(desk)
    # The first record teaches the class's later ones how they start.
    first, later = make(), make()
    assert list(vars(first).items()) == list(vars(later).items())
    assert first.odrsrc == wire_of(desk).ODRSRC and first.aeflag == "0"
    # A constant replaced on the class starts every later record, made by the
    # class or by the desk for its order.
    monkeypatch.setattr(wire_of(desk), "ODRSRC", "t")
    assert make().odrsrc == "t"
    sent = len(env.server.orders)
    assert desk.order(env.order()).issend
    assert env.server.wait_order(sent + 1).fields["odrsrc"] == "t"
    # Made again in place, a record keeps what it holds beyond its fields.
    later.extra = 1
    later.__init__()
    assert later.extra == 1 and later.odrsrc == "t" and list(vars(later))[:-1] == list(vars(first))


def test_a_replaced_request_class_is_called_for_each_order(env, monkeypatch):
    desk = env.start()
    made = []

    class Counted(request_class_of(desk)):
        def __init__(self):
            super().__init__()
            self.note = "counted"
            made.append(self)

    monkeypatch.setattr(wire_of(desk), request_class_of(desk).__name__, Counted)
    sent = len(env.server.orders)
    assert desk.order(env.order()).issend
    assert len(made) == 1 and env.server.wait_order(sent + 1).fields["note"] == "counted"
