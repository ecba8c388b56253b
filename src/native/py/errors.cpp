#include "py/errors.hpp"

namespace velmora::py {

void raise(nb::handle error) {
    PyErr_SetObject((PyObject*)Py_TYPE(error.ptr()), error.ptr());
    throw nb::python_error();
}

void report_unraisable(nb::handle error, nb::handle context) {
    PyErr_SetObject((PyObject*)Py_TYPE(error.ptr()), error.ptr());
    PyErr_WriteUnraisable(context.ptr());
}

}  // namespace velmora::py
