/*
 * Turns exceptions into Failure values with printable text, and counts per thread how many error
 * reports have reached a user's callback. call_user, in the header, reads the count before it
 * reports and hands it to report_unless_heard; if the count has not moved by then, the exception
 * goes to the unraisable hook. tell raises the count and relaying lowers it, so both must run on
 * the thread that reads it.
 */
#include "py/guard.hpp"

#include <exception>

#include "py/errors.hpp"
#include "py/text.hpp"
#include "py/thread_end.hpp"

namespace velmora::py {

namespace {

// The count lives in the thread's state dict: the relays and the clients that
// tell them are in different extension modules, each with its own copy of
// this file.
constexpr const char* kHeardKey = "velmora.reports_heard";

// A relay nets to zero by itself: from 0, tell makes 1, relaying makes 0, and a callback told in
// turn makes 1 again.
void count_heard(int64_t change) {
    PyObject* state = PyThreadState_GetDict();
    if (!state) return;  // no thread state to keep it in: nothing is counted
    nb::handle key = static_name(kHeardKey);
    nb::object count = nb::int_(detail::reports_heard() + change);
    status(PyDict_SetItem(state, key.ptr(), count.ptr()));
}

}  // namespace

std::optional<std::string> utf8_escaped(nb::handle text) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) return std::string(data, size_t(size));
    PyErr_Clear();
    nb::object bytes = nb::steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
    if (!bytes.is_valid()) return std::nullopt;
    return std::string(PyBytes_AS_STRING(bytes.ptr()), size_t(PyBytes_GET_SIZE(bytes.ptr())));
}

std::string safe_str(nb::handle obj) {
    nb::object text = nb::steal(PyObject_Str(obj.ptr()));
    if (text.is_valid()) {
        if (auto utf8 = utf8_escaped(text)) return *utf8;
    }
    // Either str() raised or the escaped encoding failed; the error must not stay set behind a
    // normal return.
    PyErr_Clear();
    return Py_TYPE(obj.ptr())->tp_name;
}

std::string described(const Failure& failure) {
    std::string described;
    auto unformatted = guard([&] {
        nb::object lines = import("traceback").attr("format_exception_only")(failure.error);
        described = safe_str(nb::str("").attr("join")(lines).attr("rstrip")());
    });
    return unformatted ? failure.text : described;
}

void tell(nb::handle on_error, nb::handle report) {
    // Counted before the call, so a callback that raises has still heard the report.
    count_heard(1);
    call_parking(on_error, report);
}

void relaying() { count_heard(-1); }

namespace detail {

int64_t reports_heard() {
    PyObject* state = PyThreadState_GetDict();
    PyObject* count = state ? PyDict_GetItemWithError(state, static_name(kHeardKey).ptr()) : nullptr;
    if (!count) {
        // Null without an error set means nothing has been counted on this thread yet.
        if (PyErr_Occurred()) throw nb::python_error();
        return 0;
    }
    return nb::cast<int64_t>(nb::handle(count));
}

void report_unless_heard(const Failure& raised, nb::handle callback, int64_t heard) {
    if (reports_heard() == heard) report_unraisable(raised.error, callback);
}

Failure failure_from_current_exception() {
    try {
        throw;
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_Exception)) throw;
        nb::object error = nb::borrow(e.value());
        return {error, safe_str(error)};
    } catch (const std::exception&) {
        set_error_from_current_exception();
        nb::python_error translated;  // takes the error just set
        nb::object error = nb::borrow(translated.value());
        return {error, safe_str(error)};
    }
}

}  // namespace detail
}  // namespace velmora::py
