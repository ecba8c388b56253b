// Error objects of the link, shaped like the interpreter's own socket errors.
#pragma once

#include "py/common.hpp"

namespace velmora::streamlink {

// OSError(code, strerror(code)); the interpreter picks the subclass
// (ConnectionRefusedError, TimeoutError, ...).
nb::object os_error(int code);
// OSError(text): the link's own failures ("connect time out", ...).
nb::object os_error(const char* text);
// socket.gaierror(code, gai_strerror(code)) for an unresolvable host.
nb::object resolution_error(int code);

// Raises `error` as the current Python exception.
[[noreturn]] void raise(nb::handle error);

}  // namespace velmora::streamlink
