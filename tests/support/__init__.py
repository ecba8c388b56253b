"""Helpers shared by the tests: waiting for a condition, a port nothing listens on, the `self` sweep of
client classes."""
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
        signature = getattr(value, "__nb_signature__", None)
        if name == "__init__" or not signature:
            continue
        params = re.match(r"def \w+\((.*?)\)", signature[0][0]).group(1).split(", ")
        methods.append((name, len([p for p in params[1:] if not p.startswith("*")])))
    return methods


def unready_instances(cls):
    """Instances whose C++ part was never built, by how they came about."""
    class SkipsSuperInit(cls):
        def __init__(self):
            self.on_error = None

    return {"__new__ alone": cls.__new__(cls), "subclass without super().__init__()": SkipsSuperInit()}
