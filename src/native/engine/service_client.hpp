// What every service client does the same way: report a text to its
// `on_error` and its log, fire a user callback under a guard, send a frame
// through its stream link. Attributes are read from the client object at
// each call, so users and the facade may replace them at any time.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "py/common.hpp"

namespace velmora::engine {

// getattr(obj, name, None).
nb::object attr_or_none(nb::handle obj, const char* name);

// `obj == False`, the permission and flag test of the clients.
bool equals_false(nb::handle obj);

// Calls the client's on_error with `text` when it is set.
void notify(nb::handle client, nb::handle text);
// Writes `line` (a text or any object) to the client's log when it has one.
void log(nb::handle client, nb::handle line);
void log(nb::handle client, std::string_view line);
// notify, then log: how a client reports a failure.
void report(nb::handle client, std::string_view text);

// Calls `callback(*args)` when it is set; an exception of the Exception
// family goes to on_error as its text (the `_callback` of the clients).
void fire(nb::handle client, nb::handle callback, nb::handle args);

// Writes a whole frame to the client's stream link (`_streamlink`), through
// its locked `send`.
void send_frame(nb::handle client, nb::handle frame);

// Raises ValueError when a text that goes into a frame field carries the
// field separator U+0001 (it would shift every field after it).
void refuse_separator(nb::handle text);

// Locks `mutex`, waiting without the GIL: its holder may need the GIL to
// finish. Called with the GIL held; returns with it held.
std::unique_lock<std::mutex> lock_without_gil(std::mutex& mutex);

// A Python str from UTF-8 bytes.
nb::str text(std::string_view utf8);

// `(flag, text)`, the outcome pair of client operations.
nb::tuple outcome(bool ok, nb::handle text);

}  // namespace velmora::engine
