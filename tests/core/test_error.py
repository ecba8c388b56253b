"""Message texts of `Error`."""
from velmora.core import error
from velmora.core.error import Error

NAMES = ["MSG001", "MSG002", "MSG005", "MSG008", "MSG011", "MSG012", "MSG013", "MSG014"]


def test_every_message_is_a_distinct_nonempty_text():
    texts = [getattr(Error, name) for name in NAMES]
    assert all(type(t) is str and t.strip() for t in texts)
    assert len(set(texts)) == len(texts)
    assert "login -" + Error.MSG001  # joined to other texts by the callers


def test_error_is_a_plain_class_and_the_only_public_name():
    assert isinstance(Error, type) and Error.__bases__ == (object,)
    assert Error.__module__ == "velmora.core.error"
    assert [n for n in vars(error) if not n.startswith("_")] == ["Error"]
    assert "MSG016" not in vars(Error)  # a code name of the order clients only


def test_star_import_brings_error():
    ns = {}
    exec("from velmora.core.error import *", ns)
    assert ns["Error"] is Error
