// One HTTP exchange through the `requests` library: server certificates
// always verified, redirects followed only within the origin they start from,
// the whole exchange bounded by the time-out and the reply body by a size cap.
#pragma once

#include <cstddef>

#include "py/common.hpp"

namespace velmora::weblink {

struct Request {
    const char* method;         // the function of `requests` to call: "post", "get" or "head"
    nb::object url;             // the address as text
    nb::object headers;         // a dict in sending order, or none
    nb::object body;            // bytes, or none
    nb::object timeout;         // seconds for the whole exchange, redirects included
    std::size_t max_body_size;  // bytes of a decoded reply body
    bool follow_redirects = true;
    nb::handle owner = {};  // the link that makes it, and may end it early
};

// GIL held. Sends `request` through `requests` (the module object given) and
// returns the last reply, its body read. Raises what the library raises, the
// library's Timeout once the time-out has passed, and RuntimeError for a
// redirect to another scheme, host or port, for too many redirects or for a
// body over the cap.
nb::object exchange(nb::handle requests, Request request);

// True when `error`, raised by exchange, is a time-out of the connection or
// of a wait on the reply (its headers or its body).
bool is_timeout(nb::handle requests, nb::handle error);

}  // namespace velmora::weblink
