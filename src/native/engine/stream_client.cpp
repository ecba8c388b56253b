#include "engine/stream_client.hpp"

#include <cstdio>
#include <optional>

#include "engine/client_texts.hpp"
#include "engine/service_client.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/guard.hpp"

namespace velmora::engine {

nb::object ClientText::resolve(nb::handle module) const {
    if (error_constant) return module.attr("Error").attr(error_constant);
    return text(literal);
}

ClientSink::ClientSink(nb::handle client) : client_ref_(py::owned(PyWeakref_NewRef(client.ptr(), nullptr))) {}

nb::object ClientSink::capsule(std::shared_ptr<ClientSink> sink) {
    auto* held = new std::shared_ptr<FrameSink>(std::move(sink));
    PyObject* c = PyCapsule_New(held, kFrameSinkCapsuleName, [](PyObject* self) {
        delete static_cast<std::shared_ptr<FrameSink>*>(PyCapsule_GetPointer(self, kFrameSinkCapsuleName));
    });
    if (!c) delete held;
    return py::owned(c);
}

void ClientSink::on_unknown_frames(std::span<const std::string_view> frames) {
    py::GilOrPark gil;
    nb::object owner = client();
    if (owner.is_none()) return;
    for (std::string_view frame : frames) {
        char line[48];
        std::snprintf(line, sizeof line, "frame of unknown head 0x%02X dropped", unsigned(uint8_t(frame[0])));
        if (auto failure = py::guard([&] { log(owner, std::string_view(line)); }))
            py::report_unraisable(failure->error, owner);
    }
}

namespace detail {

namespace {

std::string setting(const StreamClientProfile& p, const char* suffix) {
    return std::string(p.settings_prefix) + suffix;
}

// The wall clock, through the module's `time` (tests may replace it).
nb::object now(nb::handle module) { return module.attr("time").attr("time")(); }

// `a - b > c` with the operands' own arithmetic.
bool elapsed_beyond(nb::handle a, nb::handle b, nb::handle c) {
    nb::object diff = py::owned(PyNumber_Subtract(a.ptr(), b.ptr()));
    int beyond = py::status(PyObject_RichCompareBool(diff.ptr(), c.ptr(), Py_GT));
    return beyond == 1;
}

// Whether an outage notice is due: the outage has lasted beyond the
// settings' threshold and was not reported yet. After close there is no
// threshold to compare with: no notice then.
bool notice_due(nb::handle self, nb::handle module) {
    nb::object settings = self.attr("_usersettings");
    return !settings.is_none() &&
           elapsed_beyond(now(module), self.attr("last_disconnect_seconds"),
                          settings.attr("intervalSeconds")) &&
           equals_false(self.attr("last_disconnect_status"));
}

// A new frame sink for the client's link; the former one delivers no more.
void replace_sink(nb::handle self, StreamClientState& state, const StreamClientProfile& p) {
    if (state.sink) state.sink->detach();
    state.sink = p.make_sink ? p.make_sink(self) : nullptr;
}

// Stops the link; its frame sink delivers nothing more.
void close_link(nb::handle self, StreamClientState& state) {
    if (state.sink) state.sink->detach();
    nb::object link = attr_or_none(self, "_streamlink");
    if (!link.is_none()) link.attr("close")();
}

}  // namespace

void log_line(nb::handle self, nb::handle line) { log(self, line); }

void fire_callback(nb::handle self, nb::handle callback, nb::handle args) { fire(self, callback, args); }

void init_client(nb::handle self, StreamClientState& state, const StreamClientProfile& p, nb::handle module) {
    nb::setattr(self, "_usersettings", nb::none());
    nb::setattr(self, "_streamlink", nb::none());
    nb::setattr(self, "logger", nb::none());
    nb::setattr(self, "_enabled", nb::bool_(false));
    nb::setattr(self, "on_error", nb::none());
    p.init_state(module, self);
    nb::setattr(self, "last_disconnect_seconds", nb::int_(0));
    nb::setattr(self, "last_disconnect_status", nb::bool_(false));
    replace_sink(self, state, p);
}

void start(nb::handle self, StreamClientState& state, const StreamClientProfile& p, nb::handle module) {
    const uint64_t closes_before = state.closes_begun;
    // A second start replaces a running link and log: they stop first.
    close_link(self, state);
    // The calls of the session it replaces end with it; those of the new one
    // are let in once it is set up, whatever way the start ends.
    state.sessions.end();
    state.sessions.set_starting(true);
    struct Started {
        ClientSessions& sessions;
        ~Started() { sessions.set_starting(false); }
    } started{state.sessions};
    nb::object previous_log = attr_or_none(self, "logger");
    if (!previous_log.is_none()) previous_log.attr("close")();

    nb::object settings = self.attr("_usersettings");
    nb::object folder = module.attr("os").attr("getcwd")() + nb::str("/logs");
    nb::setattr(self, "logger",
                module.attr("BackgroundLogger")(folder, nb::arg("log_file_name") = text(setting(p, ".txt"))));
    nb::object alive = p.alive_frame(module);
    nb::set heads;
    for (const ModuleConstant& head : p.accepted_heads) heads.add(module.attr(head.owner).attr(head.name));
    nb::object on_message = nb::getattr(self, "_streamlink_on_message", nb::none());
    // Read in order: a missing setting is named as the first one missing.
    nb::object ip = settings.attr(setting(p, "_default_serverip").c_str());
    nb::object port = settings.attr(setting(p, "_default_serverport").c_str());
    nb::object link = module.attr("StreamLink")(
        ip, port, alive, heads, nb::arg("on_connected") = self.attr("_streamlink_on_connected"),
        nb::arg("on_disonnected") = self.attr("_streamlink_on_disconnected"),
        nb::arg("on_alive") = self.attr("_streamlink_on_alive"), nb::arg("on_message") = on_message,
        nb::arg("on_error") = self.attr("_streamlink_on_error"));
    nb::setattr(self, "_streamlink", link);
    if (!p.line_ends_in_order && nb::hasattr(link, "_cut_line_on_close")) link.attr("_cut_line_on_close")();
    replace_sink(self, state, p);
    if (state.sink && nb::hasattr(link, "_set_frame_sink"))
        link.attr("_set_frame_sink")(ClientSink::capsule(state.sink), on_message);

    // A close on another thread (a logout) may have overtaken this start,
    // disabled the client and taken its new line, or be about to: the client
    // stays as that close leaves it. Nothing lets the GIL go from here to
    // the flag.
    if (state.closes_begun != closes_before || state.closes_under_way > 0) return;
    nb::setattr(self, "_enabled", settings.attr(("auth_" + setting(p, "")).c_str()));
    if (p.after_link) p.after_link(module, self, settings);
    if (equals_false(self.attr("_enabled"))) return;
    if (link.attr("host").is_none()) {
        nb::str refused = text(texts::kRefusedConnection);
        notify(self, refused);
        log(self, refused);
        return;
    }
    if (p.before_connect) p.before_connect(module, self, settings);
    self.attr("_connect")();
}

void connect(nb::handle self) {
    if (equals_false(self.attr("_enabled"))) return;
    nb::object link = self.attr("_streamlink");
    log(self,
        "connecting to server " + py::safe_str(link.attr("host")) + " " + py::safe_str(link.attr("port")));
    link.attr("connect")();
}

void close(nb::handle self, StreamClientState& state, const StreamClientProfile& p) {
    ++state.closes_begun;
    ++state.closes_under_way;
    struct Over {
        int& under_way;
        ~Over() { --under_way; }
    } over{state.closes_under_way};
    nb::setattr(self, "_enabled", nb::bool_(false));
    if (p.web_link) end_web_exchanges(attr_or_none(self, p.web_link));
    // The link stops first, so no handler of it runs on a half-cleared client.
    close_link(self, state);
    p.clear_state(self);
    // Once the queues are emptied: what wakes a waiting call must stay for it.
    state.sessions.end();
    nb::setattr(self, "_usersettings", nb::none());
    nb::object logger = attr_or_none(self, "logger");
    if (!logger.is_none()) logger.attr("close")();
}

nb::object get_current_server(nb::handle self, nb::handle module) {
    auto admission = Admission::of(self);
    if (!admission) return outcome(false, refuse_not_enabled(self, module.attr("Error")));
    return nb::make_tuple(admission->link().attr("host"), admission->link().attr("port"));
}

nb::object get_server_list(nb::handle self, const StreamClientProfile& p, nb::handle module) {
    auto admission = Admission::of(self);
    if (!admission) return outcome(false, refuse_not_enabled(self, module.attr("Error")));
    return admission->settings().attr(setting(p, "_server_list").c_str());
}

nb::object set_sever_by_name(nb::handle self, nb::handle servername, const StreamClientProfile& p,
                             nb::handle module) {
    bool pairs = p.switch_answers == SwitchAnswers::pairs;
    std::string begin = "set_severbyname " + py::safe_str(servername) + " begin";
    if (!pairs) log(self, begin);
    auto admission = Admission::of(self);
    if (!admission) {
        nb::object refusal = p.switch_refusal.resolve(module);
        notify(self, refusal);
        return pairs ? nb::object(outcome(false, refusal)) : nb::none();
    }
    if (pairs) log(self, begin);
    nb::object server =
        server_named(admission->settings().attr(setting(p, "_server_list").c_str()), servername);
    if (server.is_none()) {
        nb::str missing = text(p.unknown_server);
        notify(self, missing);
        return pairs ? nb::object(outcome(false, missing)) : nb::object(nb::bool_(false));
    }
    // The log line may have let a logout in: an ended session's line stays closed.
    if (admission->revoked()) {
        nb::object refusal = p.switch_refusal.resolve(module);
        notify(self, refusal);
        return pairs ? nb::object(outcome(false, refusal)) : nb::none();
    }
    nb::handle link = admission->link();
    nb::setattr(link, "host", server.attr("ip"));
    nb::setattr(link, "port", server.attr("port"));
    self.attr("_connect")();
    log(self, "set_severbyname OK");
    return pairs ? nb::object(outcome(true, text(""))) : nb::object(nb::bool_(true));
}

void on_message(nb::handle self, StreamClientState& state, nb::handle message) {
    auto failure = py::guard([&] {
        char* data;
        Py_ssize_t size;
        py::status(PyBytes_AsStringAndSize(message.ptr(), &data, &size));
        std::string_view frame(data, (size_t)size);
        state.sink->dispatch({&frame, 1});
    });
    if (failure) report(self, std::string(state.sink->failure_prefix()) + failure->text);
}

void on_connected(nb::handle self, StreamClientState& state, const StreamClientProfile& p, nb::handle module,
                  nb::handle notice) {
    constexpr const char* kPrefix = texts::kConnectFailure;
    state.connections.fetch_add(1);
    auto failure = py::guard([&] {
        log(self, notice);
        nb::setattr(self, "last_disconnect_status", nb::bool_(false));
        std::vector<std::string> skipped;
        {
            std::unique_lock lock = py::lock_without_gil(state.registration);
            // A line that a newer attempt holds for its own login gets neither:
            // that attempt logs in and registers everything itself.
            nb::object link = self.attr("_streamlink");
            RegistrationFrames frames(link);
            frames.send(p.login_frame(module, self));
            if (p.after_login && !frames.line_opening()) skipped = p.after_login(module, self, frames);
        }
        // Reported once the lock is released: on_error may subscribe.
        for (const std::string& entry : skipped) report(self, kPrefix + entry);
        fire(self, self.attr("on_connected"), nb::tuple());
    });
    // The line it logs in on was closed under it: nothing to report.
    if (failure && closed_under(self, failure->error)) return;
    if (failure) report(self, kPrefix + failure->text);
}

void on_disconnected(nb::handle self, nb::handle module, nb::handle notice) {
    log(self, notice);
    if (self.attr("last_disconnect_seconds").equal(nb::int_(0)))
        nb::setattr(self, "last_disconnect_seconds", now(module));
    if (notice_due(self, module)) {
        notify(self, text(texts::kDisconnected));
        nb::setattr(self, "last_disconnect_seconds", now(module));
        nb::setattr(self, "last_disconnect_status", nb::bool_(true));
    }
    fire(self, self.attr("on_disonnected"), nb::tuple());
}

void on_link_error(nb::handle self, const StreamClientProfile& p, nb::handle module, nb::handle error) {
    if (p.link_error_logged_first) log(self, error);
    if (notice_due(self, module) && !attr_or_none(self, "on_error").is_none())
        notify(self, text(p.link_error_prefix + py::safe_str(error)));
    if (!p.link_error_logged_first) log(self, error);
}

}  // namespace detail

}  // namespace velmora::engine
