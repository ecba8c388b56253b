// Failures as values: run a body, turn an error of the `Exception` family
// into (error object, its text), let KeyboardInterrupt and SystemExit through.
#pragma once

#include <optional>
#include <string>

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

// str(obj) as UTF-8, never raising (an unprintable object gives its type name).
std::string safe_str(nb::handle obj);

// The UTF-8 form of the str `text`, with what UTF-8 cannot carry (lone
// surrogates, as in file names decoded with surrogateescape) kept as
// backslash escapes; nothing, with the error set, when even that fails.
std::optional<std::string> utf8_escaped(nb::handle text);

}  // namespace velmora::py
