/*
 * Tests the type of a Python error in turn, the first match raising a reworded ValueError, and
 * lets an error that matches nothing go on unchanged.
 */
#include "py/web_reply.hpp"

#include <string>

#include "py/errors.hpp"
#include "py/guard.hpp"

namespace velmora::py::detail {

// Call it only from inside a catch handler: the bare `throw` at the end rethrows the exception
// being handled.
void raise_as_reply_error(nb::python_error& error) {
    // A body that is not UTF-8 fails json.loads with UnicodeDecodeError.
    if (error.matches(import("json").attr("JSONDecodeError")) || error.matches(PyExc_UnicodeDecodeError))
        raise_message(PyExc_ValueError, "reply is not JSON");
    if (error.matches(PyExc_KeyError)) {
        nb::object args = error.value().attr("args");
        // A KeyError with a key that is not a str, or without exactly one argument, is not
        // reworded.
        if (nb::len(args) == 1 && PyUnicode_Check(nb::handle(args[0]).ptr()))
            raise_message(PyExc_ValueError, ("reply has no " + safe_str(args[0])).c_str());
    }
    if (error.matches(PyExc_TypeError)) raise_message(PyExc_ValueError, "reply is not of the form asked for");
    throw;
}

}  // namespace velmora::py::detail
