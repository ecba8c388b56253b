// Failures as values: run a body, turn an error of the `Exception` family
// into (error object, its text), let KeyboardInterrupt and SystemExit through.
// A user's callback runs the same way, and what it raises is never lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "py/common.hpp"

namespace velmora::py {

struct Failure {
    nb::object error;  // the exception object
    std::string text;  // str(error)
};

namespace detail {
// Converts the C++ exception in flight to a Failure, or rethrows it when it
// is not of the `Exception` family. Call only from a catch block. A C++ error
// becomes what py::set_error_from_current_exception makes of it.
Failure failure_from_current_exception();
}  // namespace detail

// GIL held. Returns the failure, or nothing when the body completed.
template <typename Body>
std::optional<Failure> guard(Body&& body) {
    try {
        body();
        return std::nullopt;
    } catch (...) {
        return detail::failure_from_current_exception();
    }
}

// The failure as the interpreter's traceback ends it ("ZeroDivisionError:
// division by zero"), never raising: where the text alone would not say what
// went wrong.
std::string described(const Failure& failure);

// Calls an error callback (an `on_error`) with one report. Every callback it
// calls counts as the user's, which has then heard the report, whether it
// returns or raises; a relay, which only passes reports on, calls relaying()
// first and counts only through the callback it tells in turn.
void tell(nb::handle on_error, nb::handle report);
void relaying();

namespace detail {
// Reports this thread's error callbacks have heard (see tell), over every
// module of the package.
int64_t reports_heard();
// Hands what a user's `callback` raised to sys.unraisablehook unless a report
// was heard since `heard` was read.
void report_unless_heard(const Failure& raised, nb::handle callback, int64_t heard);
}  // namespace detail

// Runs `call`, a call of the user's `callback`. An `Exception` it raises goes
// to `report(failure)`, the caller's own reporting (its on_error, its log);
// when that reaches no error callback of the user's, the exception also goes
// to sys.unraisablehook, whose default prints its traceback. What `report`
// raises propagates, as KeyboardInterrupt and SystemExit do.
template <typename Call, typename Report>
void call_user(nb::handle callback, Call&& call, Report&& report) {
    std::optional<Failure> raised = guard(std::forward<Call>(call));
    if (!raised) return;
    int64_t heard = detail::reports_heard();
    report(*raised);
    detail::report_unless_heard(*raised, callback, heard);
}

// str(obj) as UTF-8, never raising (an unprintable object gives its type name).
std::string safe_str(nb::handle obj);

// The UTF-8 form of the str `text`, with what UTF-8 cannot carry (lone
// surrogates, as in file names decoded with surrogateescape) kept as
// backslash escapes; nothing, with the error set, when even that fails.
std::optional<std::string> utf8_escaped(nb::handle text);

}  // namespace velmora::py
