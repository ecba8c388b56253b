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

#include "engine/client_sessions.hpp"
#include "py/common.hpp"
#include "py/guard.hpp"
#include "py/hot_reads.hpp"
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

// The answer of a client that is not enabled: the text of `kNotEnabled` in
// the client's `error` class (its module's `Error`), the one spelling of it.
inline constexpr const char* kNotEnabled = "MSG011";
nb::object not_enabled(nb::handle error);
// The same, reported to the client's on_error first.
nb::object refuse_not_enabled(nb::handle client, nb::handle error);

// What a call was let in with: the settings and the line of the session
// under way, and, for a client that keeps them, the session's number. A
// logout may close the client at any point of a call that released the GIL
// (a log line, a callback, a wait), clearing its settings and closing its
// line, and the next login brings new ones; so a call reads them together,
// once, and works only with what it read. Its frames go to its session's
// own line, which refuses once closed, so nothing of an ended session goes
// out on a later one; `revoked()` tells whether the session has ended, and
// the call then answers as a client that is not enabled.
class Admission {
public:
    // The admission of an enabled client; nothing when `_enabled` equals False,
    // the client holds no settings (a start that a logout overtook), or its
    // start is still setting up the session (with `sessions`).
    static std::optional<Admission> of(nb::handle client, const ClientSessions* sessions = nullptr);
    // The same for a client whose session's link is its web link (`weblink`,
    // which each start makes anew): an account book.
    static std::optional<Admission> of_web_client(nb::handle client);

    nb::handle settings() const { return settings_; }
    // The session's number among the client's sessions (0 without them).
    uint64_t session() const { return session_; }
    // The session has ended since: the client was closed (not enabled, a
    // session of its ended, or holding other settings: a new login's).
    bool revoked() const;

    // The session's own line: the client's `_streamlink` (or its `weblink`)
    // as admitted, None for a client without one. A closed stream line
    // refuses every write from then on; a closed web link's exchanges under
    // way end at once.
    nb::handle link() const { return link_; }
    // Writes a whole frame to that line; a line closed since raises an
    // OSError of a line that is gone (line_is_gone).
    void send(nb::handle frame) const;

private:
    static std::optional<Admission> admit(nb::handle client, const ClientSessions* sessions,
                                          const py::InstanceAttribute& link);
    Admission(nb::handle client, nb::object settings, nb::object link, const ClientSessions* sessions)
        : client_(client),
          settings_(std::move(settings)),
          link_(std::move(link)),
          sessions_(sessions),
          session_(sessions ? sessions->current() : 0) {}
    nb::handle client_;
    nb::object settings_;
    nb::object link_;
    const ClientSessions* sessions_;
    uint64_t session_;
};

// The server of that name in a client's server list (`servers.get(name)`),
// None when there is none; a name that cannot be a key names none.
nb::object server_named(nb::handle servers, nb::handle name);

// Writes a whole frame to `link` (a stream link), through its locked `send`.
void send_frame(nb::handle link, nb::handle frame);
// The same, except that a line still held for another thread's login (or
// being opened) gets nothing and the answer is false (a link of another kind
// holds no line).
bool send_frame_unless_held(nb::handle link, nb::handle frame);
// Ends at once every web exchange under way that `link` (a WebLink; None
// has none) made: the calls waiting on them fail, and answer as the end of
// their session demands.
void end_web_exchanges(nb::handle link);

// Whether a failed write found no line to write on (closed, cut by the
// server, being replaced, or still held for its login past the write's
// deadline).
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
