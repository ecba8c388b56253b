// Reading the body of a web reply (decoding its JSON, taking its members and
// rows): a body other than the one asked for is reported in words that say
// so, rather than in the decoder's ("Expecting value: line 1 column 1
// (char 0)") or a bare key ("'userid'").
#pragma once

#include "py/common.hpp"

namespace velmora::py {

namespace detail {
// Raises ValueError "reply is not JSON" for a body that does not decode,
// "reply has no <key>" for a member it lacks and "reply is not of the form
// asked for" for JSON of another shape (a list where a map is read); any
// other error as itself.
[[noreturn]] void raise_as_reply_error(nb::python_error& error);
}  // namespace detail

// GIL held. What `read()` returns; what it raises, as the above says.
template <typename Read>
decltype(auto) read_reply(Read&& read) {
    try {
        return read();
    } catch (nb::python_error& error) {
        detail::raise_as_reply_error(error);
    }
}

}  // namespace velmora::py
