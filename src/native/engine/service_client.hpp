// What every service client does the same way: report a text to its
// `on_error` and its log, fire a user callback under a guard, send a frame
// through its stream link. Attributes are read from the client object at
// each call, so users and the facade may replace them at any time.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "py/common.hpp"
#include "py/text.hpp"

namespace velmora::engine {

// getattr(obj, name, None).
nb::object attr_or_none(nb::handle obj, const char* name);
// The same by an interned name (hot paths).
nb::object attr_or_none(nb::handle obj, nb::handle name);

// `obj == False`, the permission and flag test of the clients.
bool equals_false(nb::handle obj);

// Calls the client's on_error with `text` when it is set.
void notify(nb::handle client, nb::handle text);
// Writes `line` (a text or any object) to the client's log when it has one.
void log(nb::handle client, nb::handle line);
void log(nb::handle client, std::string_view line);
// notify, then log: how a client reports a failure.
void report(nb::handle client, std::string_view text);

// Calls `callback(*args)` when it is set (None and a false value that cannot
// be called are not); an exception of the Exception family goes to on_error
// as its text (the `_callback` of the clients).
void fire(nb::handle client, nb::handle callback, nb::handle args);

// The one client gate: a client whose `_enabled` equals False reports the
// module's Error.MSG011 to its on_error and gets the text back; an enabled
// one gets nothing.
std::optional<nb::object> refuse_disabled(nb::handle client, nb::handle module);
// The same where the module's names are read as globals (NameError when unbound).
std::optional<nb::object> refuse_disabled(nb::handle client, const py::ModuleGlobals& globals);

// The server of that name in a client's server list (`servers.get(name)`),
// None when there is none; a name that cannot be a key names none.
nb::object server_named(nb::handle servers, nb::handle name);

// Writes a whole frame to the client's stream link (`_streamlink`), through
// its locked `send`.
void send_frame(nb::handle client, nb::handle frame);
// The same, except that a line still held for another thread's login gets
// nothing and the answer is false (a link of another kind holds no line).
// For a caller that holds a lock the connect handler takes before it logs in.
bool send_frame_unless_held(nb::handle client, nb::handle frame);
// Whether a failed write found no line to write on (closed, being replaced,
// or still held for its login past the write's deadline).
bool line_is_gone(nb::handle error);

// The client's request budget (`_limmiter.check_count_by_minute()`) lets one
// more request go: its answer is not False.
bool budget_allows(nb::handle client);

// Raises ValueError when a text that goes into a frame field carries the
// field separator U+0001 (it would shift every field after it).
void refuse_separator(nb::handle text);

using py::text;

// `(flag, text)`, the outcome pair of client operations.
nb::tuple outcome(bool ok, nb::handle text);

}  // namespace velmora::engine
