#include "py/errors.hpp"

#include <cstdarg>

namespace velmora::py {

void raise(nb::handle error) {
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
    va_end(args);
    throw nb::python_error();
}

void raise_unless(PyObject* kind) {
    if (!PyErr_ExceptionMatches(kind)) throw nb::python_error();
}

void clear_error_of(PyObject* kind) {
    raise_unless(kind);
    PyErr_Clear();
}

void report_unraisable(nb::handle error, nb::handle context) {
    PyErr_SetObject((PyObject*)Py_TYPE(error.ptr()), error.ptr());
    PyErr_WriteUnraisable(context.ptr());
}

}  // namespace velmora::py
