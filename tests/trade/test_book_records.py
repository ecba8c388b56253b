"""The book makes its order and fill records from whatever classes its module
names at the time, and each record is made as calling that class makes it."""
import dataclasses
import gc
import weakref

import pytest

from trade.wire_messages import VARIANTS
from velmora.trade import farwire, homewire

MODULES = {"home": homewire, "far": farwire}
RECORDS = {"home": ("DOrderReply", "DMatchReply"), "far": ("FOrderReply", "FMatchReply")}


def with_a_list(original):
    @dataclasses.dataclass
    class Listed(original):
        tags: list = dataclasses.field(default_factory=list)

    return Listed


def with_post_init(original):
    @dataclasses.dataclass
    class Posted(original):
        def __post_init__(self):
            self.posted.append(id(self))

    Posted.posted = []

    return Posted


def three_orders(v, wire):
    seqs = [v.send(wire, orderno=f"A000{n}")[0] for n in range(3)]
    return [wire._SeqData[seq] for seq in seqs]


def three_fills(v, wire):
    seq = v.send(wire, orderno="A0001")[0]
    for n in range(3):
        v.fill(wire, seq, "A0001", f"E{n}", qty=1, leaves=4 - n, cum=n + 1)
    return [wire._matchData[f"E{n}"] for n in range(3)]


@pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)
@pytest.mark.parametrize("which, make", [(0, three_orders), (1, three_fills)], ids=["order", "fill"])
@pytest.mark.parametrize("change", [with_a_list, with_post_init], ids=["default_factory", "post_init"])
def test_a_users_record_class_is_called_for_every_record(v, which, make, change):
    module, name = MODULES[v.name], RECORDS[v.name][which]
    original = getattr(module, name)
    wire = v.wire()
    make(v, wire)  # the module's own class first: a maker that learns from use would learn it here
    cls = change(original)
    setattr(module, name, cls)
    try:
        records = make(v, v.wire())
    finally:
        setattr(module, name, original)
    assert all(type(r) is cls for r in records)
    if change is with_a_list:
        assert len({id(r.tags) for r in records}) == 3 and all(r.tags == [] for r in records)
    else:
        assert cls.posted == [id(r) for r in records]
    # The book keeps nothing of the user's class once its records are gone.
    gone = weakref.ref(cls)
    del cls, records, wire
    gc.collect()
    assert gone() is None
    assert type(make(v, v.wire())[0]) is original
