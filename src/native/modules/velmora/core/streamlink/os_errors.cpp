#include "modules/velmora/core/streamlink/os_errors.hpp"

#include <netdb.h>

#include <cstring>

namespace velmora::streamlink {

nb::object os_error(int code) {
    return nb::steal(PyObject_CallFunction(PyExc_OSError, "is", code, std::strerror(code)));
}

nb::object os_error(const char* text) { return nb::steal(PyObject_CallFunction(PyExc_OSError, "s", text)); }

nb::object resolution_error(int code) {
    return py::import("socket").attr("gaierror")(code, ::gai_strerror(code));
}

void raise(nb::handle error) {
    PyErr_SetObject((PyObject*)Py_TYPE(error.ptr()), error.ptr());
    throw nb::python_error();
}

}  // namespace velmora::streamlink
