#include "modules/velmora/core/weblink/exchange.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "modules/velmora/core/weblink/body.hpp"
#include "modules/velmora/core/weblink/deadline.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"
#include "py/thread_end.hpp"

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

// The library's calls and properties read here are Python code: a thread the
// interpreter ends in one parks there.
Origin origin_of(nb::handle url) {
    nb::object parts = py::call_parking(py::import("urllib.parse").attr("urlsplit"), url);
    nb::object scheme = parts.attr("scheme");  // lower-cased by urlsplit, as is the host
    nb::object port = py::getattr_parking(parts, "port");
    if (port.is_none()) {
        if (scheme.equal(nb::str("https")))
            port = nb::int_(443);
        else if (scheme.equal(nb::str("http")))
            port = nb::int_(80);
    }
    return {scheme, py::getattr_parking(parts, "hostname"), port};
}

std::string describe(const Origin& o) {
    return py::safe_str(o.scheme) + "://" + py::safe_str(o.host) + ":" + py::safe_str(o.port);
}

bool is_redirect(nb::handle reply) { return nb::cast<bool>(py::getattr_parking(reply, "is_redirect")); }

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

// "host:port", the host of an IPv6 address in brackets.
std::string host_and_port(const Origin& o) {
    std::string host = py::safe_str(o.host);
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return host + ":" + py::safe_str(o.port);
}

bool is_instance(nb::handle obj, nb::handle type) {
    return py::status(PyObject_IsInstance(obj.ptr(), type.ptr())) == 1;
}

// Why a connection failed, in the system's words: the text of the operating
// system's (or the TLS layer's) error somewhere among the causes the library
// wrapped it in; "the reply is not HTTP" for a peer that answered something
// else; else the name of the error's kind.
std::string connection_failure_reason(nb::handle requests, nb::handle error) {
    nb::object library_error = requests.attr("exceptions").attr("RequestException");
    nb::object http_error = py::import("http.client").attr("HTTPException");
    std::vector<nb::object> causes{nb::borrow(error)};
    bool not_http = false;
    for (size_t i = 0; i < causes.size() && i < 32; ++i) {
        nb::object cause = causes[i];
        if (PyObject_TypeCheck(cause.ptr(), (PyTypeObject*)PyExc_OSError) &&
            !is_instance(cause, library_error)) {
            nb::object said = nb::getattr(cause, "strerror", nb::none());
            if (!PyUnicode_Check(said.ptr()) || PyUnicode_GET_LENGTH(said.ptr()) == 0) said = nb::str(cause);
            if (PyUnicode_GET_LENGTH(said.ptr()) > 0) return py::safe_str(said);
        }
        not_http = not_http || is_instance(cause, http_error);
        auto follow = [&](nb::handle next) {
            if (PyExceptionInstance_Check(next.ptr())) causes.push_back(nb::borrow(next));
        };
        for (nb::handle arg : nb::iter(cause.attr("args"))) follow(arg);
        follow(nb::getattr(cause, "reason", nb::none()));
        follow(nb::getattr(cause, "__cause__", nb::none()));
        follow(nb::getattr(cause, "__context__", nb::none()));
    }
    if (not_http) return "the reply is not HTTP";
    return py::safe_str(nb::handle((PyObject*)Py_TYPE(error.ptr())).attr("__name__"));
}

// A connection that failed (refused, no such host, a TLS handshake, a peer
// that hung up) is said as where and why: the library's own text quotes the
// address with its query, where a key may ride. A time-out stays as it is.
nb::object send_or_say_why(nb::handle requests, const Request& r, nb::handle timeout) {
    try {
        return send_once(requests, r, timeout);
    } catch (nb::python_error& e) {
        nb::object exceptions = requests.attr("exceptions");
        if (!e.matches(exceptions.attr("ConnectionError")) || e.matches(exceptions.attr("Timeout"))) throw;
        nb::object said;
        auto failure = py::guard([&] {
            std::string text = "connection to " + host_and_port(origin_of(r.url)) +
                               " failed: " + connection_failure_reason(requests, e.value());
            said = py::call_parking(exceptions.attr("ConnectionError"), nb::str(text.data(), text.size()));
        });
        if (failure) throw;  // the library's own text, then
        py::raise(said);
    }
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
    nb::object error = py::call_parking(requests.attr("exceptions").attr("Timeout"),
                                        nb::str("the exchange outlasted its time-out"));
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
        nb::object reply = send_or_say_why(requests, request, timeout);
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
        nb::object location =
            py::call_parking(reply.attr("headers").attr("__getitem__"), nb::str("location"));
        nb::object target =
            py::call_parking(py::import("urllib.parse").attr("urljoin"), reply.attr("url"), location);
        // Following a redirect elsewhere would hand the body and the API key
        // to a server the owner never named.
        Origin start = origin_of(first_url), next = origin_of(target);
        if (!(next == start))
            throw std::runtime_error("Redirect refused: " + describe(next) +
                                     " is not the origin of the request (" + describe(start) + ")");
        rebuild_for_redirect(request, nb::cast<int>(reply.attr("status_code")));
        request.url = target;
        py::release_parking(reply);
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
