#include "engine/service_client.hpp"

#include <cerrno>

#include "engine/client_texts.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/hot_reads.hpp"
#include "py/thread_end.hpp"

namespace velmora::engine {

namespace {

// The entry a module publishes, found at the first call (GIL held: a plain
// pointer, no static initialiser that an import could reenter).
template <typename Entry>
Entry entry_of(Entry& kept, const char* module, const char* attr) {
    if (!kept) kept = reinterpret_cast<Entry>(py::published_entry(module, attr));
    return kept;
}

// Read at every log line, frame sent and request counted.
py::InstanceAttribute logger_attribute{"logger"};
py::InstanceAttribute link_attribute{"_streamlink"};
py::InstanceAttribute web_link_attribute{"weblink"};
py::InstanceAttribute limiter_attribute{"_limmiter"};

}  // namespace

nb::object attr_or_none(nb::handle obj, const char* name) { return nb::getattr(obj, name, nb::none()); }

nb::object attr_or_none(nb::handle obj, nb::handle name) { return nb::getattr(obj, name, nb::none()); }

bool equals_false(nb::handle obj) {
    // The usual flags (a bool, or None for "no answer"), compared as their == compares.
    if (PyBool_Check(obj.ptr()) || obj.is_none()) return obj.ptr() == Py_False;
    int equal = py::status(PyObject_RichCompareBool(obj.ptr(), Py_False, Py_EQ));
    return equal == 1;
}

void notify(nb::handle client, nb::handle text) {
    nb::object on_error = attr_or_none(client, py::static_name("on_error"));
    if (!on_error.is_none()) py::tell(on_error, text);
}

void log(nb::handle client, nb::handle line) {
    static py::LogEntry kept = nullptr;
    nb::object logger = logger_attribute.get_or_none(client);
    if (logger.is_none()) return;
    py::LogEntry direct = entry_of(kept, "velmora.core.logger", py::kLogEntry);
    if (py::call_python(direct(logger.ptr(), line.ptr())))
        py::call_parking(logger.attr(py::static_name("log")), line);
}

void log(nb::handle client, std::string_view line) { log(client, text(line)); }

void report(nb::handle client, std::string_view message) {
    nb::str t = text(message);
    notify(client, t);
    log(client, t);
}

void report_raised(nb::handle client, std::string_view prefix, const py::Failure& raised) {
    std::string line(prefix);
    notify(client, text(line + raised.text));
    log(client, text(line + py::described(raised)));
}

void pass_to_link(nb::handle client, const py::Failure& escaped) {
    auto link_failure = py::guard(
        [&] { py::call_parking(client.attr(py::static_name("_streamlink_on_error")), escaped.error); });
    if (link_failure) py::report_unraisable(link_failure->error, client);
}

void fire(nb::handle client, nb::handle callback, nb::handle args) {
    // Unset: None or a false value that cannot be called (0, ""). A callable
    // is called whatever its truth value (an empty recording list).
    if (callback.is_none() ||
        (!PyCallable_Check(callback.ptr()) && py::status(PyObject_IsTrue(callback.ptr())) == 0))
        return;
    py::call_user(
        callback, [&] { py::call_parking_tuple(callback, args); },
        [&](const py::Failure& raised) { notify(client, nb::str(raised.error)); });
}

nb::object not_enabled(nb::handle error) { return error.attr(py::static_name(kNotEnabled)); }

nb::object refuse_not_enabled(nb::handle client, nb::handle error) {
    nb::object msg = not_enabled(error);
    notify(client, msg);
    return msg;
}

std::optional<Admission> Admission::admit(nb::handle client, const ClientSessions* sessions,
                                          const py::InstanceAttribute& link) {
    // Nothing between the reads runs Python code or lets the GIL go (the
    // flag is a bool), so no logout comes in between them.
    if (equals_false(client.attr(py::static_name("_enabled")))) return std::nullopt;
    nb::object settings = client.attr(py::static_name("_usersettings"));
    // A start that a logout overtook may leave the flag set without settings.
    if (settings.is_none()) return std::nullopt;
    // A start still setting up its session: its line is not even being opened.
    if (sessions && sessions->starting()) return std::nullopt;
    return Admission(client, std::move(settings), link.get_or_none(client), sessions);
}

std::optional<Admission> Admission::of(nb::handle client, const ClientSessions* sessions) {
    return admit(client, sessions, link_attribute);
}

std::optional<Admission> Admission::of_web_client(nb::handle client) {
    return admit(client, nullptr, web_link_attribute);
}

bool Admission::revoked() const {
    return (sessions_ && sessions_->ended(session_)) ||
           equals_false(client_.attr(py::static_name("_enabled"))) ||
           !client_.attr(py::static_name("_usersettings")).is(settings_);
}

void Admission::send(nb::handle frame) const { send_frame(link_, frame); }

nb::object server_named(nb::handle servers, nb::handle name) {
    if (PyObject_Hash(name.ptr()) == -1) {
        py::clear_error_of(PyExc_TypeError);
        return nb::none();
    }
    return py::call_parking(servers.attr("get"), name);
}

void send_frame(nb::handle link, nb::handle frame) {
    static py::SendEntry kept = nullptr;
    py::SendEntry direct = entry_of(kept, "velmora.core.streamlink", py::kSendEntry);
    if (py::call_python(direct(link.ptr(), frame.ptr())))
        py::call_parking(link.attr(py::static_name("send")), frame);
}

bool send_frame_unless_held(nb::handle link, nb::handle frame) {
    static py::SendUnlessHeldEntry kept = nullptr;
    py::SendUnlessHeldEntry direct = entry_of(kept, "velmora.core.streamlink", py::kSendUnlessHeldEntry);
    bool sent = true;
    if (py::call_python(direct(link.ptr(), frame.ptr(), &sent)))
        py::call_parking(link.attr(py::static_name("send")), frame);
    return sent;
}

void end_web_exchanges(nb::handle link) {
    static py::EndExchangesEntry kept = nullptr;
    if (!link.is_none()) entry_of(kept, "velmora.core.weblink", py::kEndExchangesEntry)(link.ptr());
}

bool line_is_gone(nb::handle error) {
    if (!PyObject_TypeCheck(error.ptr(), (PyTypeObject*)PyExc_OSError)) return false;
    nb::object code = nb::getattr(error, "errno", nb::none());
    if (!PyLong_Check(code.ptr())) return false;
    long n = PyLong_AsLong(code.ptr());
    // A line the server cut (a broken pipe, a reset) is gone as surely as
    // one closed here or never connected.
    return n == EBADF || n == ENOTCONN || n == EPIPE || n == ECONNRESET;
}

bool closed_under(nb::handle client, nb::handle error) {
    // No settings: closed (a start that a logout overtook may have left the flag set).
    if (client.attr(py::static_name("_usersettings")).is_none()) return true;
    return equals_false(client.attr(py::static_name("_enabled"))) && line_is_gone(error);
}

bool budget_allows(nb::handle client) {
    static py::CheckCountEntry kept = nullptr;
    nb::object limiter = limiter_attribute.get(client);
    py::CheckCountEntry direct = entry_of(kept, "velmora.core.limiter", py::kCheckCountEntry);
    bool allowed = false;
    if (!py::call_python(direct(limiter.ptr(), &allowed))) return allowed;
    return !equals_false(py::call_parking(limiter.attr(py::static_name("check_count_by_minute"))));
}

void refuse_separator(nb::handle value) {
    if (!PyUnicode_Check(value.ptr())) return;
    if (PyUnicode_FindChar(value.ptr(), 0x01, 0, PyUnicode_GET_LENGTH(value.ptr()), 1) >= 0)
        throw nb::value_error(texts::kSeparatorInField);
}

nb::tuple outcome(bool ok, nb::handle message) { return nb::make_tuple(ok, message); }

}  // namespace velmora::engine
