// HTTP client of the web API, the chart service and the account service.
// Every request goes through `requests` (looked up in this module at call
// time) and every outcome, a time-out included, comes back as an
// HttpResponse: nothing is raised to the caller.
#include <array>
#include <initializer_list>
#include <string>

#include "core/clock.hpp"
#include "core/form_encode.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"
#include "py/leak_report.hpp"
#include "py/module_state.hpp"
#include "py/operation.hpp"
#include "py/record.hpp"
#include "py/thread_end.hpp"
#include "py/web_reply.hpp"
#include "weblink/deadline.hpp"
#include "weblink/exchange.hpp"
#include "weblink/json_reply.hpp"

namespace py = velmora::py;

namespace {

constexpr py::Field kResponseFields[] = {
    {"ok", "bool"},
    {"statuscode", "int | str"},
    {"errormessage", "str"},
    {"data", "object"},
};

struct ReturnCode {
    const char* code;
    const char* contents;
};

// Return codes of the account service, in the order callers see them listed.
constexpr ReturnCode kReturnCodes[] = {
    {"0", "成功"},           {"1", "查無資料"},     {"2", "輸入格式錯誤"},     {"3", "日期超過區間範圍"},
    {"700", "訊息平台錯誤"}, {"701", "智慧單錯誤"}, {"881", "AS400 連線失敗"}, {"991", "驗章失敗"},
    {"992", "後臺連線失敗"}, {"993", "DB連線錯誤"}, {"998", "系統錯誤"},       {"999", "WEB系統錯誤"},
};

constexpr const char* kUnknownCode = "錯誤代碼";

constexpr size_t kMaxBodySize = 64 * 1024 * 1024;

// Kept for the life of the process: it holds Python objects, which no C++
// static destructor may release after the interpreter has gone.
// The module's state: itself (its `requests` is read at every call) and the
// record type of its replies.
struct WebLinkModule {
    nb::object module;
    py::RecordType response;
};
WebLinkModule& state = py::module_state<WebLinkModule>();

// -- results ------------------------------------------------------------------

nb::object response(bool ok, nb::handle status, nb::handle message, nb::handle data) {
    return state.response.make({nb::bool_(ok), nb::borrow(status), nb::borrow(message), nb::borrow(data)});
}

// No reply was read: the status is the empty text.
nb::object no_reply(const std::string& why) {
    return response(false, nb::str(""), nb::str(why.data(), why.size()), nb::none());
}

bool is_200(nb::handle reply) { return reply.attr("status_code").equal(nb::int_(200)); }

// Where a reply came from, fit for an error text: scheme, host, port and
// path, without credentials, query or fragment (where a key may ride).
nb::object shown_address(nb::handle reply) {
    nb::object parse = py::import("urllib.parse");
    nb::object parts = py::call_parking(parse.attr("urlsplit"), reply.attr("url"));
    nb::object host = parts.attr("netloc").attr("rpartition")("@")[2];
    return py::call_parking(parse.attr("urlunsplit"),
                            nb::make_tuple(parts.attr("scheme"), host, parts.attr("path"), "", ""));
}

// 200 succeeds with `data`; any other status fails with the reply's body
// text, or, where the body says nothing, with the status and where it came
// from: the callers pass on the text alone.
nb::object by_status(nb::handle reply, nb::handle data) {
    nb::object status = reply.attr("status_code");
    if (is_200(reply)) return response(true, status, nb::str(""), data);
    nb::object body = py::getattr_parking(reply, "text");
    if (py::status(PyObject_IsTrue(body.attr("strip")().ptr())))
        return response(false, status, body, nb::none());
    nb::object said = nb::str("HTTP {} from {}").format(status, shown_address(reply));
    return response(false, status, said, nb::none());
}

// Error texts may quote what was sent (the HTTP library shows a bad header
// value in its message): the API key and the body never leave in one.
std::string redact(std::string text, std::initializer_list<const nb::object*> secrets) {
    auto blank_out = [&text](const std::string& secret) {
        if (secret.empty()) return;
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    };
    for (const nb::object* held : secrets) {
        nb::handle secret = *held;
        if (!secret.is_valid() || !(PyUnicode_Check(secret.ptr()) || PyBytes_Check(secret.ptr()))) continue;
        blank_out(py::safe_str(secret));
        std::string quoted = py::safe_str(nb::repr(secret));  // as it reads inside a repr
        size_t open = quoted.find_first_of("'\"");
        if (open != std::string::npos && quoted.size() >= open + 2)
            blank_out(quoted.substr(open + 1, quoted.size() - open - 2));
    }
    return text;
}

// Runs one operation; an error anywhere in it becomes the record of a request
// without a reply: "Timeout" for a time-out, else the error's text with the
// `secrets` (read when the error is caught) blanked out.
template <typename Operation>
nb::object run_guarded(std::initializer_list<const nb::object*> secrets, Operation&& operation) {
    nb::object result, requests;
    auto failure = py::guard([&] {
        requests = state.module.attr("requests");
        result = operation(requests);
    });
    if (!failure) return result;
    bool timeout = false;
    if (requests.is_valid())
        py::guard([&] { timeout = velmora::weblink::is_timeout(requests, failure->error); });
    return no_reply(timeout ? "Timeout" : redact(failure->text, secrets));
}

// -- text helpers -------------------------------------------------------------

nb::object concat(nb::handle a, nb::handle b) { return py::owned(PyNumber_Add(a.ptr(), b.ptr())); }

// Bytes as they are; anything else by its text, in UTF-8.
std::string bytes_of(nb::handle value) {
    if (PyBytes_Check(value.ptr()))
        return {PyBytes_AS_STRING(value.ptr()), (size_t)PyBytes_GET_SIZE(value.ptr())};
    nb::str text = nb::str(value);
    Py_ssize_t size = 0;
    const char* data = py::checked(PyUnicode_AsUTF8AndSize(text.ptr(), &size));
    return {data, (size_t)size};
}

nb::bytes to_bytes(const std::string& s) { return nb::bytes(s.data(), s.size()); }

// The encoder is Python code: a thread the interpreter ends in it parks there.
nb::object json_text(nb::handle value) { return py::call_parking(py::import("json").attr("dumps"), value); }

nb::dict link_headers(const char* content_type) {
    nb::dict headers;
    headers["Content-Type"] = content_type;
    headers["Accept-Encoding"] = "gzip";
    return headers;
}

// One request of the link, with its time-out; redirects only within the origin.
nb::object send(nb::handle requests, nb::handle self, const char* method, nb::object url, nb::object headers,
                nb::object body, bool follow_redirects = true) {
    return velmora::weblink::exchange(
        requests, {method, std::move(url), std::move(headers), std::move(body), self.attr("timeout"),
                   nb::cast<size_t>(self.attr("max_body_size")), follow_redirects, self});
}

// url and path joined as plain text, nothing added or removed; the operations
// that take a route join it the same way.
nb::object service_address(nb::handle self) { return concat(self.attr("url"), self.attr("path")); }

// -- return codes -------------------------------------------------------------

nb::object system_code_mapping() {
    nb::list table;
    for (const ReturnCode& rc : kReturnCodes) {
        nb::dict entry;
        entry["SYSTEMCODE"] = rc.code;
        entry["CONTENTS"] = rc.contents;
        table.append(entry);
    }
    return table;
}

// A code that is not a text (a number in a reply) is looked up by its text
// form rather than failing on the join.
nb::str map_return_code_to_contents(nb::handle return_code) {
    std::string code = bytes_of(PyUnicode_Check(return_code.ptr()) ? return_code : nb::str(return_code));
    for (const ReturnCode& rc : kReturnCodes)
        if (code == rc.code) return nb::str(rc.contents);
    std::string text = kUnknownCode + code;
    return nb::str(text.data(), text.size());
}

// -- WebLink ------------------------------------------------------------------

void init_link(nb::handle self, nb::handle url, nb::handle path, nb::handle systemcode, nb::handle timeout) {
    nb::setattr(self, "url", url);
    nb::setattr(self, "path", path);
    nb::setattr(self, "systemcode", systemcode);
    nb::setattr(self, "timeout", timeout);
}

void change_url(nb::handle self, nb::handle url) { nb::setattr(self, "url", url); }

// HEAD to the server's root (scheme, "//", host and port of `url`); the first
// reply decides, redirects are not followed.
nb::object connect_test(nb::handle self) {
    return run_guarded({}, [&](nb::handle requests) {
        nb::object parts = self.attr("url").attr("split")("/");
        nb::object root = concat(concat(parts[0], nb::str("//")), parts[2]);
        nb::object reply =
            send(requests, self, "head", root, nb::none(), nb::none(), /*follow_redirects=*/false);
        nb::object tested = response(is_200(reply), reply.attr("status_code"), nb::str(""), nb::none());
        py::release_parking(reply);  // its connection closes in Python code
        return tested;
    });
}

// The account service's reply envelope: ROOT.HEAD.RETURNCODE "0" (the text)
// carries ROOT.BODY.DATA; any other code is a refusal whose message is the
// BODY when there is one, else the code's message.
nb::object unpack_envelope(nb::handle reply) {
    nb::object root = velmora::weblink::decode_json_reply(reply)["ROOT"];
    nb::object code = root["HEAD"]["RETURNCODE"];
    nb::object status = reply.attr("status_code");
    if (PyUnicode_Check(code.ptr()) && code.equal(nb::str("0")))
        return response(true, status, nb::str(""), root["BODY"]["DATA"]);
    int has_body = py::status(PySequence_Contains(root.ptr(), nb::str("BODY").ptr()));
    if (has_body) return response(false, status, root["BODY"], nb::none());
    return response(false, status, map_return_code_to_contents(code), nb::none());
}

nb::object query(nb::handle self, nb::handle fucntion, nb::handle request) {
    nb::object body;
    return run_guarded({&body}, [&](nb::handle requests) {
        std::array<char, 9> now = velmora::local_hhmmssmmm();
        nb::dict head, root, envelope;
        head["TIME"] = nb::str(now.data(), now.size());
        head["FUNCTION"] = fucntion;
        head["SYSTEMCODE"] = self.attr("systemcode");
        head["RETURECODE"] = "";  // spelled so on the wire; the reply says RETURNCODE
        root["HEAD"] = head;
        root["BODY"] = request;
        envelope["ROOT"] = root;
        body = json_text(envelope);
        std::string form = "data=" + velmora::form_url_encode(bytes_of(body));
        nb::object reply = send(requests, self, "post", service_address(self),
                                link_headers("application/x-www-form-urlencoded"), to_bytes(form));
        nb::object answer = is_200(reply) ? py::read_reply([&] { return unpack_envelope(reply); })
                                          : by_status(reply, nb::none());
        py::release_parking(reply);  // its connection closes in Python code
        return answer;
    });
}

nb::object post(nb::handle self, nb::handle route, nb::handle data) {
    nb::object body;
    return run_guarded({&body}, [&](nb::handle requests) {
        body = json_text(data);
        nb::object reply = send(requests, self, "post", concat(service_address(self), route),
                                link_headers("application/json"), to_bytes(bytes_of(body)));
        nb::object answer = by_status(reply, reply);
        py::release_parking(reply);  // the answer holds it unless it failed
        return answer;
    });
}

// "?" then the form-encoded entries of `params`, or "&" when the address
// already carries a query.
nb::object with_params(nb::object url, nb::handle params) {
    if (params.is_none()) return url;
    std::string query;
    for (nb::handle entry : nb::iter(params.attr("items")())) {
        if (!query.empty()) query += '&';
        query += velmora::form_url_encode(bytes_of(entry[0]));
        query += '=';
        query += velmora::form_url_encode(bytes_of(entry[1]));
    }
    if (query.empty()) return url;
    int has_query = py::status(PySequence_Contains(url.ptr(), nb::str("?").ptr()));
    return concat(url, nb::str(((has_query ? "&" : "?") + query).c_str()));
}

nb::object get(nb::handle self, nb::handle route, nb::handle params, nb::handle token) {
    nb::object key = nb::borrow(token);
    return run_guarded({&key}, [&](nb::handle requests) {
        nb::dict headers = link_headers("application/json");
        headers["X-API-KEY"] = key;
        nb::object url = with_params(concat(service_address(self), route), params);
        nb::object reply = send(requests, self, "get", url, headers, nb::none());
        nb::object answer = by_status(reply, reply);
        py::release_parking(reply);  // the answer holds it unless it failed
        return answer;
    });
}

}  // namespace

NB_MODULE(weblink, m) {
    velmora::py::quiet_leak_report_of_parked_threads();
    state.module = m;
    m.attr("requests") = py::import("requests");
    velmora::weblink::ExchangeDeadline::install_connect_hook();

    state.response = py::RecordType::define(
        m, {"HttpResponse", "Outcome of a WebLink operation: ok, statuscode, errormessage, data.",
            kResponseFields});

    m.attr("SystemCodeMapping") = system_code_mapping();
    py::publish_entry(m, py::kEndExchangesEntry,
                      reinterpret_cast<void*>(py::EndExchangesEntry(
                          [](PyObject* link) { velmora::weblink::ExchangeDeadline::end_all_of(link); })));
    py::def_function(m, "map_return_code_to_contents", &map_return_code_to_contents,
                     nb::arg("return_code").none(),
                     "The message of an account-service return code, or \"錯誤代碼\" followed by the code.");

    nb::object link =
        py::new_class(m, "WebLink", "HTTP client of one web service; its four attributes are its state.");
    // Largest reply body a call accepts, counted after gzip is undone; a link
    // or the class may set another.
    nb::setattr(link, "max_body_size", nb::int_(kMaxBodySize));
    py::def_init(link, &init_link, nb::arg("url").none(), nb::arg("path").none(),
                 nb::arg("systemcode").none() = "API", nb::arg("timeout").none() = 30);
    py::def_method(link, "change_url", &change_url, nb::arg("url").none());
    py::def_method(link, "connect_test", &connect_test);
    py::def_method(link, "query", &query, nb::arg("fucntion").none(), nb::arg("request").none());
    py::def_method(link, "post", &post, nb::arg("route").none(), nb::arg("data").none());
    py::def_method(link, "get", &get, nb::arg("route").none(), nb::arg("params").none() = nb::none(),
                   nb::arg("token").none() = "");
}
