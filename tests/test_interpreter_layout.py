"""The interpreter shortcuts (py/interpreter_internals.hpp) against public reads.

Every fact the shortcuts rely on is read here the way the shortcut reads it
and compared with what the interpreter's public interface says, so an
interpreter whose layout differs fails these tests instead of corrupting
memory. With VELMORA_NO_SHORTCUTS set (CI runs the suite so once) the same
calls take their public paths and must give the same answers.
"""

import gc
import os
import subprocess
import sys

import _layouttest as lt
import pytest

from velmora.quote import farrecs, homerecs
from velmora.trade import farrecs as trade_farrecs
from velmora.trade import homerecs as homerecs_trade

ON = lt.shortcuts_on()
needs_shortcuts = pytest.mark.skipif(not ON, reason="the shortcuts are off in this process")


def test_the_switch_is_read_at_import():
    expected_on = sys.version_info[:2] == (3, 11) and os.environ.get("VELMORA_NO_SHORTCUTS", "") in ("", "0")
    assert ON == expected_on
    probe = "import _layouttest; print(_layouttest.shortcuts_on())"
    for value, on in (("1", False), ("0", sys.version_info[:2] == (3, 11))):
        env = dict(os.environ, VELMORA_NO_SHORTCUTS=value, PYTHONPATH=os.pathsep.join(sys.path))
        out = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True, text=True, check=True)
        assert out.stdout.strip() == str(on)


class Base:
    kept = "base"
    shadowed = "base"

    def method(self):
        return 1


class Derived(Base):
    shadowed = "derived"
    nothing = None


def public_lookup(cls, name):
    for klass in cls.__mro__:
        if name in vars(klass):
            return True, vars(klass)[name]
    return False, None


@pytest.mark.parametrize(
    "cls, name",
    [(Derived, name) for name in ("kept", "shadowed", "method", "nothing", "missing", "__init__", "__repr__")]
    # Builtin classes: their namespaces are not where a heap class keeps its own.
    + [(int, "__add__"), (bool, "__add__"), (bool, "__repr__"), (dict, "get"), (int, "missing")],
)
def test_type_lookup_finds_what_the_mro_holds(cls, name):
    found, value = lt.type_lookup(cls, name)
    expected_found, expected = public_lookup(cls, name)
    assert found == expected_found and value is expected


def test_version_tags_change_with_every_change():
    class Tagged:
        pass

    lt.type_lookup(Tagged, "x")  # a look-up gives the class a tag
    d = {"a": 1}
    if not ON:
        assert (lt.type_version(Tagged), lt.dict_version(d)) == (0, 0)
        return
    seen_types, seen_dicts = {lt.type_version(Tagged)}, {lt.dict_version(d)}
    for step in range(3):
        Tagged.x = step
        lt.type_lookup(Tagged, "x")
        d["a"] = step
        seen_types.add(lt.type_version(Tagged))
        seen_dicts.add(lt.dict_version(d))
    assert 0 not in seen_types and len(seen_types) == 4
    assert 0 not in seen_dicts and len(seen_dicts) == 4
    before = lt.dict_version(d)
    assert d["a"] == 2 and lt.dict_version(d) == before  # reads leave it


class Plain:
    pass


@pytest.mark.parametrize(
    "make",
    [Plain, lambda: object.__new__(homerecs.DTickDataTrade), lambda: lt.InlineStore(Plain, [])],
    ids=["plain class", "record", "extension class without dict"],
)
def test_instance_dict_is_the_public_dict(make):
    obj = make()
    found = lt.instance_dict(obj)
    if not hasattr(obj, "__dict__"):
        assert found is None
        return
    obj.extra = 1
    assert lt.instance_dict(obj) is vars(obj)
    assert vars(obj)["extra"] == 1


def record_classes():
    # The record classes the inline stores write into, narrow and wide (the
    # foreign order record has more fields than a class shares keys for).
    classes = [
        Plain,
        homerecs.DTickDataTrade,
        farrecs.FTickDataTrade,
        trade_farrecs.FOrderReply,
        trade_farrecs.FOrderResponse,
    ]
    return [pytest.param(cls, id=cls.__name__) for cls in classes]


def names_of(cls, count=40):
    fields = getattr(cls, "__dataclass_fields__", None)
    return list(fields)[:count] if fields else [f"f{i}" for i in range(count)]


@needs_shortcuts
@pytest.mark.parametrize("cls", record_classes())
def test_inline_values_read_as_the_attributes_do(cls):
    older = object.__new__(cls)
    obj = object.__new__(cls)
    facts = lt.inline_layout(obj)
    assert facts is not None and facts["has_values"] and not facts["has_dict"] and facts["store_order"] == []
    bound = facts["bound"]

    def holds_the_bound(record):
        # Its array holds at least the shared keys' entries plus their room
        # now (the prefix is sized for the array's length, rounded up).
        facts = lt.inline_layout(record)
        return facts["prefix_size"] >= facts["bound"] + 2

    stored_names = []
    for i, name in enumerate(names_of(cls)):
        value = [i]  # a new object each: identity tells the slots apart
        setattr(obj, name, value)
        facts = lt.inline_layout(obj)
        if facts["has_dict"]:  # past the shared keys: the instance now has a dict
            assert not facts["has_values"] and vars(obj)[name] is value
            break
        stored_names.append(name)
        order = facts["store_order"]
        assert len(order) == len(stored_names) == len(set(order)) and all(0 <= p < bound for p in order)
        assert all(v is getattr(obj, n) for v, n in zip(facts["stored"], stored_names, strict=True))
        assert facts["keys"] <= facts["bound"] == bound  # a new key moves one from room to entries
        assert holds_the_bound(obj) and holds_the_bound(older)
    newer = object.__new__(cls)
    assert lt.inline_layout(newer)["bound"] <= bound  # a new instance never grows it
    assert holds_the_bound(newer) and holds_the_bound(older)
    vars(obj)
    facts = lt.inline_layout(obj)
    assert facts["has_dict"] and not facts["has_values"]


@pytest.mark.parametrize("cls", record_classes())
def test_inline_stores_are_what_setattr_would_do(cls):
    names = names_of(cls, 12)
    store = lt.InlineStore(cls, names)
    records = [object.__new__(cls) for _ in range(3)]
    for n, record in enumerate(records):
        for i in range(len(names)):
            store.set(record, i, (n, i))
    for n, record in enumerate(records):
        assert [getattr(record, name) for name in names] == [(n, i) for i in range(len(names))]
    # Stores into fields that hold a value already replace it in place.
    for record in records[:2]:
        for i in range(len(names)):
            store.set(record, i, ("again", i))
    for n, record in enumerate(records):
        expected = [("again", i) if n < 2 else (n, i) for i in range(len(names))]
        assert [getattr(record, name) for name in names] == expected
        read = [store.get(record, i) for i in range(len(names))]
        if ON and n and not lt.inline_layout(record)["has_dict"]:  # learnt by the first record's stores
            assert read == expected
        assert all(value is None or value is getattr(record, name) for value, name in zip(read, names, strict=True))
        assert list(vars(record)) == names
        assert store.get(record, 0) is None  # a record with a dict is read by name
    # A record that already has a dict, and a field the class now serves
    # through a descriptor, take the ordinary store.
    late = object.__new__(cls)
    vars(late)
    store.set(late, 0, "late")
    assert vars(late) == {names[0]: "late"}
    deleted = object.__new__(cls)
    store.set(deleted, 0, "x")
    delattr(deleted, names[0])
    assert store.get(deleted, 0) is None and names[0] not in vars(deleted)


def wide_classes():
    # Records whose fields end in a dict: more fields than a class shares keys
    # for, or a dict given at once (as the books' record makers give one).
    classes = [Plain, trade_farrecs.FOrderReply, homerecs_trade.DOrderReply]
    return [pytest.param(cls, id=cls.__name__) for cls in classes]


def with_dict(cls, names, key=sys.intern):
    record = object.__new__(cls)
    record.__dict__ = {key(name): ("v", i) for i, name in enumerate(names)}
    return record


@pytest.mark.parametrize("cls", wide_classes())
def test_dict_entries_read_and_store_as_the_attributes_do(cls):
    names = names_of(cls)
    store = lt.InlineStore(cls, names)
    grown = object.__new__(cls)
    for i, name in enumerate(names):  # past the shared keys: a dict of every field
        setattr(grown, name, ("v", i))
    for record in (grown, with_dict(cls, names), with_dict(cls, list(reversed(names)))):
        read = [store.get(record, i) for i in range(len(names))]
        expected = [getattr(record, name) for name in names]
        assert read == (expected if ON and lt.inline_layout(record)["has_dict"] else [None] * len(names))
        assert all(v is None or v is getattr(record, n) for v, n in zip(read, names, strict=True))
    # Keys that are other objects than the attribute names are read by name.
    other_keys = with_dict(cls, names, key=lambda name: "".join(list(name)))
    assert [store.get(other_keys, i) for i in range(len(names))] == [None] * len(names)
    # A key removed and added again sits at another entry; a removed one is read by name.
    record = with_dict(cls, names)
    value = vars(record).pop(names[3])
    vars(record)[sys.intern(names[3])] = value
    del vars(record)[names[4]]
    assert store.get(record, 3) is (value if ON else None) and store.get(record, 4) is None
    assert store.get(record, 5) is (getattr(record, names[5]) if ON else None)

    # A record nobody has seen is written in place: order, other fields and
    # its dict's version kept; a value the collector follows tracks the dict.
    fresh = with_dict(cls, names)
    version = lt.dict_version(vars(fresh))
    gc.collect()
    assert not gc.is_tracked(vars(fresh))
    store.set(fresh, 2, [1, 2], unseen=True)
    assert fresh.__dict__[names[2]] == [1, 2] and list(vars(fresh)) == names
    assert gc.is_tracked(vars(fresh))
    if ON:
        assert lt.dict_version(vars(fresh)) == version
    # Any other record is written by setattr, which moves its dict's version on.
    seen = with_dict(cls, names)
    version = lt.dict_version(vars(seen))
    store.set(seen, 2, "x")
    assert getattr(seen, names[2]) == "x"
    if ON:
        assert lt.dict_version(vars(seen)) != version


def test_a_field_the_class_serves_through_a_descriptor_is_never_a_dict_entry():
    class Record:
        pass

    store = lt.InlineStore(Record, ["a", "b"])
    record = with_dict(Record, ["a", "b"])
    assert store.get(record, 0) == (("v", 0) if ON else None)
    seen = []
    Record.a = property(lambda self: "read", lambda self, value: seen.append(value))
    assert store.get(record, 0) is None and store.get(record, 1) == (("v", 1) if ON else None)
    store.set(record, 0, "x", unseen=True)
    assert seen == ["x"] and vars(record)["a"] == ("v", 0)


def take_over_with_a_property(cls, seen):
    cls.a = property(lambda self: "read", lambda self, value: seen.append(value))


def take_over_attribute_access(cls, seen):
    cls.__getattribute__ = lambda self, name: "read"
    cls.__setattr__ = lambda self, name, value: seen.append(value)


@pytest.mark.parametrize("take_over", [take_over_with_a_property, take_over_attribute_access])
def test_a_class_that_takes_over_attribute_access_later_sees_every_access(take_over):
    class Record:
        pass

    store = lt.InlineStore(Record, ["a"])
    earlier = [object.__new__(Record) for _ in range(2)]
    for record in earlier:
        store.set(record, 0, 1)  # learnt
    assert store.get(earlier[1], 0) == (1 if ON else None)
    seen = []
    take_over(Record, seen)
    record = object.__new__(Record)
    store.set(record, 0, 2)
    assert seen == [2] and record.a == "read" and store.get(record, 0) is None
    # A record that kept its value inline from before is read through the class now.
    assert earlier[0].a == "read" and store.get(earlier[0], 0) is None
