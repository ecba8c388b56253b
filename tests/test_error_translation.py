"""One translation of C++ errors into Python errors, whichever way a call takes."""
import _entrytest as et
import pytest

from trade.wire_messages import VARIANTS

KINDS = [
    ("nb::value_error", ValueError, "refused"),
    ("nb::key_error", KeyError, "'refused'"),
    ("std::invalid_argument", ValueError, "refused"),
    ("std::out_of_range", IndexError, "refused"),
    ("std::overflow_error", OverflowError, "refused"),
    ("std::bad_alloc", MemoryError, "out of memory"),
    ("std::runtime_error", RuntimeError, "refused \ufffd"),
    ("python", LookupError, "refused"),
    ("std::logic_error", RuntimeError, "refused"),
]


@pytest.mark.parametrize("kind, error, text", KINDS, ids=[k[0] for k in KINDS])
def test_a_direct_entry_raises_what_a_guard_reports(kind, error, text):
    for path in (et.through_entry, et.through_guard):
        with pytest.raises(error) as raised:
            path(kind)
        assert type(raised.value) is error and str(raised.value) == text


@pytest.mark.parametrize("v", VARIANTS, ids=lambda v: v.name)
def test_a_refused_separator_is_a_value_error_on_either_path(v):
    request = v.request_class()
    request.note = "a\x01b"
    wire = v.wire()
    with pytest.raises(ValueError, match="U\\+0001") as through_python:
        wire.order_send(request)
    with pytest.raises(ValueError) as direct:
        et.order_send_directly(v.wire.__module__, wire, request)
    assert str(direct.value) == str(through_python.value)
    assert wire._SeqData == {}
