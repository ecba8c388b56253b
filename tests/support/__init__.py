"""Helpers shared by the tests: waiting for a condition, a port nothing listens on, the `self` sweep of
client classes, the interpreter's own wording."""
import inspect
import re
import socket
import time


def wait_until(predicate, timeout=5.0, what="condition"):
    """Polls `predicate` until it holds and returns its value; fails the test after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not (result := predicate()):
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} not reached within {timeout} s")
        time.sleep(0.005)
    return result


def free_port():
    """A loopback port that was just bound and released: nothing listens there."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def compiled_methods(cls):
    """(name, number of arguments after self) of every compiled method a class defines, __init__ aside."""
    methods = []
    for name, value in vars(cls).items():
        if name == "__init__" or type(value).__name__ != "compiled_function":
            continue
        params = list(inspect.signature(value).parameters.values())[1:]
        methods.append((name, len([p for p in params if p.kind is p.POSITIONAL_OR_KEYWORD])))
    return methods


def unready_instances(cls):
    """Instances whose C++ part was never built, by how they came about."""
    class SkipsSuperInit(cls):
        def __init__(self):
            self.on_error = None

    return {"__new__ alone": cls.__new__(cls), "subclass without super().__init__()": SkipsSuperInit()}


def foreign_self_text(cls, name):
    """A pattern for the TypeError of method `name` of `cls` called on a foreign object. The class is
    named as the running interpreter names it in its own messages: the bare name on 3.11, the dotted
    path from 3.12 on."""
    try:
        type.__getattribute__(cls, "_no_such_attribute_")
    except AttributeError as exc:
        type_name = re.fullmatch(r"type object '(.+)' has no attribute .*", str(exc)).group(1)
    return re.escape(f"'{name}' requires a '{type_name}' object")
