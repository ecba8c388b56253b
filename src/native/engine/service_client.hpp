// What every service client does the same way: report a text to its
// `on_error` and its log, fire a user callback under a guard, send a frame
// through its stream link. Attributes are read from the client object at
// each call, so users and the facade may replace them at any time.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "py/common.hpp"
#include "py/guard.hpp"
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
// The same for what a user's callback raised: on_error gets `prefix` and the
// error's text, as for any failure; the log line also names the error's type.
void report_raised(nb::handle client, std::string_view prefix, const py::Failure& raised);
// What the link does with an error that escapes a client's message handler
// (a report of an undeliverable frame that itself raised): the client's
// `_streamlink_on_error` hears it, or, should that raise too, sys.unraisablehook.
void pass_to_link(nb::handle client, const py::Failure& escaped);

// Calls `callback(*args)` when it is set (None and a false value that cannot
// be called are not); an exception of the Exception family goes to on_error
// as its text (the `_callback` of the clients), or with no on_error to hear
// it, to sys.unraisablehook.
void fire(nb::handle client, nb::handle callback, nb::handle args);

// The one client gate: a client whose `_enabled` equals False reports the
// module's Error.MSG011 to its on_error and gets the text back; an enabled
// one gets nothing.
std::optional<nb::object> refuse_disabled(nb::handle client, nb::handle module);
// The same where the module's names are read as globals (NameError when unbound).
std::optional<nb::object> refuse_disabled(nb::handle client, const py::ModuleGlobals& globals);
// The refusal of a client that is not enabled, unconditionally: Error.MSG011
// of the module, reported to the client's on_error.
nb::object disabled_refusal(nb::handle client, nb::handle module);

// What a call was let in with. A logout may close the client at any point of
// a call that released the GIL (a log line, a callback, a wait), clearing its
// settings; so a call reads the permission and the settings together, once,
// and works with the settings it read. Where the call then fails, or before
// it asks a server, `revoked()` tells whether the session it was let in to
// has ended: the call then answers as a client that is not enabled.
class Admission {
public:
    // The admission of an enabled client; nothing when `_enabled` equals False
    // or the client holds no settings.
    static std::optional<Admission> of(nb::handle client);

    nb::handle settings() const { return settings_; }
    // The client was closed since (not enabled, or holding other settings:
    // a new login's).
    bool revoked() const;

private:
    Admission(nb::handle client, nb::object settings) : client_(client), settings_(std::move(settings)) {}
    nb::handle client_;
    nb::object settings_;
};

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

// Whether `error`, raised by work a client's link handler did, is what a
// close under that work leaves (a logout from another line's callback): the
// client holds no settings, or is not enabled and its line is gone.
bool closed_under(nb::handle client, nb::handle error);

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
