/*
 * Carries errors between C++ and Python in both directions. The raise functions set the Python
 * error first and throw nb::python_error second, because that exception takes over the error
 * already set when it is built. set_error_from_current_exception goes the other way and turns the
 * exception in flight into the current Python error.
 */
#include "py/errors.hpp"

#include <cstdarg>
#include <cstring>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace velmora::py {

namespace {

PyObject* python_type_of(const nb::builtin_exception& e) {
    switch (e.type()) {
        case nb::exception_type::stop_iteration:
            return PyExc_StopIteration;
        case nb::exception_type::index_error:
            return PyExc_IndexError;
        case nb::exception_type::key_error:
            return PyExc_KeyError;
        case nb::exception_type::value_error:
            return PyExc_ValueError;
        case nb::exception_type::type_error:
            return PyExc_TypeError;
        case nb::exception_type::buffer_error:
            return PyExc_BufferError;
        case nb::exception_type::import_error:
            return PyExc_ImportError;
        case nb::exception_type::attribute_error:
            return PyExc_AttributeError;
        default:
            return PyExc_RuntimeError;
    }
}

// The message of a C++ exception may be any bytes (a path, an OS text):
// undecodable bytes are replaced so that the error always has a text.
void set_error(PyObject* type, const char* message) {
    PyObject* text = PyUnicode_DecodeUTF8(message, Py_ssize_t(std::strlen(message)), "replace");
    if (!text) return;  // the decoding's own error (no memory) stays set
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

}  // namespace

void set_error_from_current_exception() noexcept {
    try {
        // Rethrows the exception in flight so that the handlers below can sort it by type. With
        // none in flight, a bare throw would end the process.
        throw;
    } catch (nb::python_error& e) {
        // Puts the original exception back, traceback included, instead of making a new one from
        // its text.
        e.restore();
    } catch (const nb::builtin_exception& e) {
        set_error(python_type_of(e), e.what());
    } catch (const std::bad_cast&) {  // its what() is a C++ type name, no text for a user
        set_error(PyExc_TypeError, "值的型別不符");
    } catch (const std::bad_alloc&) {
        set_error(PyExc_MemoryError, "out of memory");
    } catch (const std::out_of_range& e) {
        set_error(PyExc_IndexError, e.what());
    } catch (const std::overflow_error& e) {
        set_error(PyExc_OverflowError, e.what());
    } catch (const std::invalid_argument& e) {
        set_error(PyExc_ValueError, e.what());
    } catch (const std::length_error& e) {
        set_error(PyExc_ValueError, e.what());
    } catch (const std::domain_error& e) {
        set_error(PyExc_ValueError, e.what());
    } catch (const std::range_error& e) {
        set_error(PyExc_ValueError, e.what());
    } catch (const std::exception& e) {
        // Must follow the handlers for derived types: placed earlier, it would turn a
        // std::overflow_error into RuntimeError instead of OverflowError.
        set_error(PyExc_RuntimeError, e.what());
    } catch (...) {
        set_error(PyExc_RuntimeError, "unknown C++ exception");
    }
}

void raise(nb::handle error) {
    // The value is already an instance of the type passed with it, so PyErr_SetObject uses it as
    // it is rather than constructing another.
    PyErr_SetObject((PyObject*)Py_TYPE(error.ptr()), error.ptr());
    throw nb::python_error();
}

void raise_message(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw nb::python_error();
}

void raise_message(PyObject* type, nb::handle message) {
    PyErr_SetObject(type, message.ptr());
    throw nb::python_error();
}

void raise_format(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyErr_FormatV(type, format, args);
    // Comes before the throw, since nothing after the throw would run.
    va_end(args);
    throw nb::python_error();
}

void raise_unless(PyObject* kind) {
    // Subclasses of kind match too: with LookupError as kind, a KeyError stays set and the
    // function returns.
    if (!PyErr_ExceptionMatches(kind)) throw nb::python_error();
}

void clear_error_of(PyObject* kind) {
    // Throws before the clear below when the error is of another kind, so an unexpected error is
    // not lost.
    raise_unless(kind);
    PyErr_Clear();
}

void report_unraisable(nb::handle error, nb::handle context) {
    // PyErr_WriteUnraisable reports whatever error is current, so the object has to be set first;
    // the report clears it again.
    PyErr_SetObject((PyObject*)Py_TYPE(error.ptr()), error.ptr());
    // The hook runs Python code and writes to a stream.
    parking_if_ended([&] { PyErr_WriteUnraisable(context.ptr()); });
}

}  // namespace velmora::py
