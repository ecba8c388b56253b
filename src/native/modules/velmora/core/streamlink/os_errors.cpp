/*
 * Builds socket-style exception objects without raising them, so an error can be handed to raise
 * or passed on as a value.
 */
#include "modules/velmora/core/streamlink/os_errors.hpp"

#include <netdb.h>

#include <cstring>

#include "py/errors.hpp"

namespace velmora::streamlink {

nb::object os_error(int code) {
    return py::owned(PyObject_CallFunction(PyExc_OSError, "is", code, std::strerror(code)));
}

nb::object os_error(const char* text) { return py::owned(PyObject_CallFunction(PyExc_OSError, "s", text)); }

// Resolver codes are numbered apart from errno, so strerror would give the wrong text for them.
nb::object resolution_error(int code) {
    return py::import("socket").attr("gaierror")(code, ::gai_strerror(code));
}

void raise(nb::handle error) { py::raise(error); }

}  // namespace velmora::streamlink
