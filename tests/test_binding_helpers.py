"""The shared binding helpers, through a small test module."""
import dataclasses
import sys
import threading
import types
import weakref

import _bindtest as bt
import pytest

from support import wait_until


def test_record_is_a_real_dataclass():
    assert dataclasses.is_dataclass(bt.Point)
    assert [(f.name, f.type) for f in dataclasses.fields(bt.Point)] == [
        ("ok", "bool"), ("error", "str"), ("data", "object"), ("tags", "list")]
    assert bt.Point.__module__ == "_bindtest" and bt.Point.__qualname__ == "Point"
    assert bt.Point.__doc__ == "A response-like record."
    p = bt.Point(True)
    assert repr(p) == "Point(ok=True, error='', data=None, tags=[])"
    assert p == bt.Point(ok=True) and p != bt.Point(False)
    assert bt.Point(True).tags is not bt.Point(True).tags  # mutable defaults are not shared
    with pytest.raises(TypeError):
        hash(p)


@pytest.mark.parametrize("cls", ["Defaults", "PlainDefaults"])
def test_container_defaults_are_fresh_copies(cls):
    cls = getattr(bt, cls)
    a, b = cls(), cls()
    assert (a.items, a.table) == ([1, 2], {"a": 1})
    a.items.append(3)
    a.table["b"] = 2
    assert (b.items, b.table, cls().items) == ([1, 2], {"a": 1}, [1, 2])


def test_fast_path_matches_python_construction():
    made = bt.make_point(False, "boom")
    assert type(made) is bt.Point
    assert made == bt.Point(False, "boom", None, [])
    made.error = "changed"  # an ordinary instance
    assert made.error == "changed"


def test_constructor_from_list_reads_by_position():
    r = bt.Row(["1", "2", "3", "extra"])
    assert (r.a, r.b, r.c) == ("1", "2", "3")
    with pytest.raises(TypeError, match="Row needs a list"):
        bt.Row(("1", "2", "3"))
    with pytest.raises(IndexError):
        bt.Row(["1", "2"])


def test_constructor_from_dict_reads_keys_in_field_order():
    k = bt.Keyed({"c": 3, "a": 1, "b": 2, "z": 0})
    assert (k.a, k.b, k.c) == (1, 2, 3)
    with pytest.raises(KeyError) as e:
        bt.Keyed({"c": 3})
    assert e.value.args == ("a",)  # the first missing field in order
    class D(dict):
        pass
    with pytest.raises(TypeError, match="Keyed needs a dict"):
        bt.Keyed(D(a=1, b=2, c=3))


def test_plain_record_class():
    assert not dataclasses.is_dataclass(bt.Plain)
    p = bt.Plain(True, data=5)
    assert (p.ok, p.error, p.data, p.tags) == (True, "", 5, [])
    with pytest.raises(TypeError):
        bt.Plain()
    with pytest.raises(TypeError):
        bt.Plain(True, nope=1)


def test_star_import_semantics():
    src_all = types.ModuleType("src_all")
    src_all.__all__ = ["b", "_hidden"]
    src_all.a, src_all.b, src_all._hidden = 1, 2, 3
    src_plain = types.ModuleType("src_plain")
    src_plain.x, src_plain._y, src_plain.z = 1, 2, 3
    sys.modules.update(src_all=src_all, src_plain=src_plain)
    try:
        target = types.ModuleType("target")
        bt.star_import(target, "src_all")
        bt.star_import(target, "src_plain")
        names = [k for k in vars(target) if not k.startswith("__")]
        assert names == ["b", "_hidden", "x", "z"]
    finally:
        del sys.modules["src_all"], sys.modules["src_plain"]


def test_guard_catches_the_exception_family_only():
    assert bt.guard(lambda: None) is None
    def bad():
        raise ValueError("nope")
    error, text = bt.guard(bad)
    assert isinstance(error, ValueError) and text == "nope"
    for escaping in (KeyboardInterrupt, SystemExit):
        def raiser(e=escaping):
            raise e()
        with pytest.raises(escaping):
            bt.guard(raiser)
    # A text holding a file name decoded with surrogateescape keeps it, escaped.
    def odd_name():
        raise ValueError("no product file caf\udce9.csv")
    error, text = bt.guard(odd_name)
    assert isinstance(error, ValueError) and text == "no product file caf\\udce9.csv"


@pytest.mark.parametrize("kind, error_type, message", [
    (0, ValueError, "bad value"),
    (1, RuntimeError, "engine fault"),
    # C++ errors get the exception they raise on leaving a binding.
    (2, ValueError, "a field holds the separator"),
    (3, IndexError, "past the end"),
    # A message that is not UTF-8 still yields an error object.
    (4, RuntimeError, "no file \ufffd\ufffd here"),
])
def test_guard_turns_cpp_errors_into_python_errors(kind, error_type, message):
    error, text = bt.guard_cpp(kind)
    assert type(error) is error_type and text == message


def test_a_reference_dropped_without_the_gil_is_released_with_it_later():
    """A frame sink's last owner may be a link thread that left the GIL: what
    the sink holds is dropped without taking the GIL, then released by the
    interpreter on its own turn (a release without the GIL would corrupt the
    count, or end the object on a thread that may not run Python code)."""
    released = []

    class Held:
        pass

    held = [Held()]
    watch = weakref.ref(held[0], lambda _: released.append(threading.current_thread()))
    # This thread keeps the GIL throughout: a drop that took it would wait.
    assert bt.drop_on_another_thread(held, 10.0) == (True, True)
    wait_until(lambda: released, what="the reference released")
    assert released == [threading.main_thread()] and watch() is None


def test_threads_and_unraisable():
    seen = []
    t = bt.run_in_thread(lambda: seen.append(threading.current_thread()))
    assert isinstance(t, threading.Thread) and not t.daemon
    assert bt.join_unless_current(t)
    assert seen == [t]
    # A thread never joins itself.
    inner = []
    holder = {}
    def body():
        inner.append(bt.join_unless_current(holder["t"]))
    holder["t"] = t2 = threading.Thread(target=body)
    t2.start()
    t2.join()
    assert inner == [False]
    assert bt.join_unless_current(threading.Thread(target=lambda: None)) is False

    hooked = []
    old = sys.unraisablehook
    sys.unraisablehook = hooked.append
    try:
        bt.report_unraisable(RuntimeError("lost"), "ctx")
    finally:
        sys.unraisablehook = old
    assert isinstance(hooked[0].exc_value, RuntimeError) and hooked[0].object == "ctx"
