#include "modules/velmora/core/weblink/exchange.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "modules/velmora/core/weblink/body.hpp"
#include "modules/velmora/core/weblink/deadline.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"

namespace velmora::weblink {

namespace {

// The same limit the library applies when it follows redirects itself.
constexpr int kMaxRedirects = 30;

struct Origin {
    nb::object scheme, host, port;

    bool operator==(const Origin& other) const {
        return scheme.equal(other.scheme) && host.equal(other.host) && port.equal(other.port);
    }
};

Origin origin_of(nb::handle url) {
    nb::object parts = py::import("urllib.parse").attr("urlsplit")(url);
    nb::object scheme = parts.attr("scheme");  // lower-cased by urlsplit, as is the host
    nb::object port = parts.attr("port");
    if (port.is_none()) {
        if (scheme.equal(nb::str("https")))
            port = nb::int_(443);
        else if (scheme.equal(nb::str("http")))
            port = nb::int_(80);
    }
    return {scheme, parts.attr("hostname"), port};
}

std::string describe(const Origin& o) {
    return py::safe_str(o.scheme) + "://" + py::safe_str(o.host) + ":" + py::safe_str(o.port);
}

bool is_redirect(nb::handle reply) { return nb::cast<bool>(reply.attr("is_redirect")); }

// The body is read by the link itself (read_body), so stream=True.
nb::object send_once(nb::handle requests, const Request& r, nb::handle timeout) {
    nb::dict options;
    options["data"] = r.body;
    options["headers"] = r.headers;
    options["timeout"] = timeout;
    options["allow_redirects"] = false;
    options["verify"] = true;
    options["stream"] = true;
    return py::call_parking_tuple(requests.attr(r.method), nb::make_tuple(r.url), options);
}

// A positive number of seconds bounds the exchange; any other value (None,
// a pair, a mistake) goes to the library as it is, which applies or refuses it.
std::optional<double> bounding_seconds(nb::handle timeout) {
    if (!PyLong_Check(timeout.ptr()) && !PyFloat_Check(timeout.ptr())) return std::nullopt;
    double seconds = PyFloat_AsDouble(timeout.ptr());
    if (seconds == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    if (!(seconds > 0)) return std::nullopt;
    return seconds;
}

[[noreturn]] void raise_timeout(nb::handle requests) {
    nb::object error = requests.attr("exceptions").attr("Timeout")("the exchange outlasted its time-out");
    py::raise(error);
}

void close_quietly(nb::handle reply) {
    try {
        py::call_parking(reply.attr("close"));
    } catch (nb::python_error&) {
    }
}

// How browsers (and the library) repeat a request after a redirect: 302 and
// 303 turn it into a GET, 301 a POST into a GET, and all three drop the body;
// 307 and 308 repeat it as it was.
void rebuild_for_redirect(Request& r, int status) {
    std::string_view method = r.method;
    if (((status == 302 || status == 303) && method != "head") || (status == 301 && method == "post"))
        r.method = "get";
    if (status == 307 || status == 308) return;
    r.body = nb::none();
    if (r.headers.is_none()) return;
    nb::dict kept;
    for (auto [name, value] : nb::borrow<nb::dict>(r.headers))
        if (!nb::str("Content-Type").equal(name)) kept[name] = value;
    r.headers = kept;
}

nb::object exchange_within(nb::handle requests, Request& request, const ExchangeDeadline& deadline) {
    const nb::object first_url = request.url;
    for (int hop = 0;; ++hop) {
        nb::object timeout = request.timeout;
        if (deadline.bounded()) {
            if (deadline.expired()) raise_timeout(requests);
            timeout = nb::float_(deadline.remaining_seconds());  // connect and each wait
        }
        nb::object reply = send_once(requests, request, timeout);
        if (!request.follow_redirects || !is_redirect(reply)) {
            try {
                read_body(reply, request.max_body_size, deadline);
                // A socket shut by the watchdog reads as an early end: what
                // came by then may be cut anywhere, headers included.
                if (deadline.expired()) raise_timeout(requests);
            } catch (...) {
                close_quietly(reply);  // the connection goes, whatever is left unread
                throw;
            }
            return reply;
        }
        close_quietly(reply);
        if (hop == kMaxRedirects)
            throw std::runtime_error("Exceeded " + std::to_string(kMaxRedirects) + " redirects.");
        nb::object target =
            py::import("urllib.parse").attr("urljoin")(reply.attr("url"), reply.attr("headers")["location"]);
        // Following a redirect elsewhere would hand the body and the API key
        // to a server the owner never named.
        Origin start = origin_of(first_url), next = origin_of(target);
        if (!(next == start))
            throw std::runtime_error("Redirect refused: " + describe(next) +
                                     " is not the origin of the request (" + describe(start) + ")");
        rebuild_for_redirect(request, nb::cast<int>(reply.attr("status_code")));
        request.url = target;
    }
}

}  // namespace

nb::object exchange(nb::handle requests, Request request) {
    ExchangeDeadline deadline(bounding_seconds(request.timeout));
    if (request.owner.is_valid()) deadline.belongs_to(request.owner.ptr());
    try {
        return exchange_within(requests, request, deadline);
    } catch (nb::python_error& e) {
        // Past the deadline every failure is the watchdog's doing (a socket
        // shut under a read) or came too late to matter.
        if (deadline.expired() && e.matches(PyExc_Exception)) raise_timeout(requests);
        throw;
    }
}

bool is_timeout(nb::handle requests, nb::handle error) {
    auto instance_of = [](nb::handle obj, nb::handle type) {
        int result = py::status(PyObject_IsInstance(obj.ptr(), type.ptr()));
        return result == 1;
    };
    if (instance_of(error, requests.attr("exceptions").attr("Timeout"))) return true;
    // A reply that stalls while its body is being read surfaces as a
    // ConnectionError wrapping the transport's read time-out.
    nb::object transport_timeout = py::import("urllib3.exceptions").attr("TimeoutError");
    for (nb::handle cause : nb::iter(error.attr("args")))
        if (instance_of(cause, transport_timeout)) return true;
    return false;
}

}  // namespace velmora::weblink
