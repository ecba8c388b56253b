// One way to raise and report Python errors from C++: a C API failure raises
// the error it set as nb::python_error; an exception object is raised or
// reported as itself (its own type and traceback).
#pragma once

#include <nanobind/nanobind.h>

#include <exception>
#include <type_traits>

#include "py/thread_end.hpp"

namespace nb = nanobind;

namespace velmora::py {

// A new reference returned by the C API (as `T`); nullptr raises the error it set.
template <typename T = nb::object>
T owned(PyObject* result) {
    if (!result) throw nb::python_error();
    return nb::steal<T>(result);
}

// A pointer returned by the C API that is no new reference (UTF-8 data, a
// capsule's pointer, a borrowed object); nullptr raises the error it set.
template <typename T>
T* checked(T* result) {
    if (!result) throw nb::python_error();
    return result;
}

// A status returned by the C API (-1 with an error set, else the result).
inline int status(int result) {
    if (result < 0) throw nb::python_error();
    return result;
}

// A C API result whose failure value is also a valid result (-1 of
// PyLong_AsLongLong, nullptr of PyDict_GetItemWithError): raises only when
// the call set an error.
template <typename T>
T checked_result(T result, std::type_identity_t<T> failure) {
    if (result == failure && PyErr_Occurred()) throw nb::python_error();
    return result;
}

// Raises the exception object `error` as itself.
[[noreturn]] void raise(nb::handle error);

// Raises a new exception of `type` with `message` (a C text or a str).
[[noreturn]] void raise_message(PyObject* type, const char* message);
[[noreturn]] void raise_message(PyObject* type, nb::handle message);
// Raises a new exception of `type` with a message formatted as PyErr_Format
// formats it (`%s`, `%zd`, `%U`, `%R`, ...).
[[noreturn]] void raise_format(PyObject* type, const char* format, ...);

// After a C API call failed: raises the error it set unless that error is a
// `kind`, which stays set for the caller.
void raise_unless(PyObject* kind);
// The same, the `kind` cleared: the caller goes on without the result.
void clear_error_of(PyObject* kind);

// The one translation of C++ errors into Python ones, for whatever catches
// them (py::guard, ran_or_set_error): sets the exception in flight as the
// Python error it stands for, the one it would raise on leaving a binding
// (a nb::python_error as itself, ValueError for nb::value_error and
// std::invalid_argument, IndexError for std::out_of_range, ...). Call only
// from a catch block of a nb::python_error or a std::exception.
void set_error_from_current_exception() noexcept;

// Runs `body` where no C++ exception may leave (a C API slot, a C++ entry
// called from another module): true, or false with what it threw set as the
// Python error. A thread the interpreter ends inside it parks.
template <typename Body>
bool ran_or_set_error(Body&& body) noexcept {
    try {
        parking_if_ended(body);
        return true;
    } catch (const nb::python_error&) {
        set_error_from_current_exception();
    } catch (const std::exception&) {
        set_error_from_current_exception();
    }
    return false;
}

// Hands `error` (an exception object) to sys.unraisablehook with `context`
// as its object: a failure that has no caller to return to (a raising
// callback on a link thread).
void report_unraisable(nb::handle error, nb::handle context);

}  // namespace velmora::py
