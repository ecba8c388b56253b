// How a link calls its callbacks (GIL held).
#pragma once

#include <initializer_list>

#include "modules/velmora/core/streamlink/attributes.hpp"

namespace velmora::streamlink {

// The link's `_callback`: calls `callback(*args)` unless it is unset (false
// as a truth value); an `Exception` it raises goes to the link's `on_error`,
// or with none set, to sys.unraisablehook. What `on_error` itself raises,
// and any KeyboardInterrupt or SystemExit, propagates as nb::python_error.
void call_guarded(const Attributes& link, nb::handle callback, PyObject* const* args, size_t nargs);

// Calls the link's `on_error` with `error` when it is set; what it raises
// propagates.
void report_to_on_error(const Attributes& link, nb::handle error);

// `call_guarded` on a link thread, which has no caller to fail: an `Exception`
// that `on_error` raises is reported through sys.unraisablehook.
void call_on_link_thread(const Attributes& link, Attr callback, std::initializer_list<PyObject*> args);

}  // namespace velmora::streamlink
