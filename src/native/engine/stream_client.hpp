// The life of a stream client (the quote feeds and the order desks): state
// set-up, start, connect, close, the server list and switch, the link's
// connected, disconnected, keep-alive and error handlers with their outage
// notices, and `_callback`. One engine, driven by a per-client profile.
//
// Adding a stream client (it declares tables; it writes only what is its own):
//  1. Its C++ state: a struct deriving from StreamClientState, with only what
//     the client itself needs (e.g. one QueryLane per reply queue).
//  2. Its StreamClientProfile: the settings-key prefix (which also names its
//     permission and log file), the accepted heads, the alive and login
//     frame builders, its own instance attributes (init_state) and what close
//     clears (clear_state), the optional hooks (after_link, before_connect,
//     after_login for the re-registration, make_sink) and its texts
//     (engine/client_texts.hpp holds the shared ones).
//  3. A quote client also declares its QuoteProtocol (core/quote_protocol.hpp:
//     heads, header, end mark, codec and decoder, separators, grammar), its
//     kind table (QuoteKind rows: codes, record, queue, pending slot,
//     callback), its SnapshotQuery and Subscription rows, and keeps its
//     module in a QuoteModuleState; its record module binds a RowRecordModule.
//  4. In its NB_MODULE: `ClientClass<State> cls(m, "Name", nb::dynamic_attr(),
//     nb::is_weak_referenceable())`, `def_stream_client(cls, profile, m)`, then
//     its own operations with `cls.def(...)`: every method checks its `self`
//     and takes None arguments as values (engine/client_class.hpp).
// What it writes: its request frames and what no other client does (its
// grammar when no existing one fits, operations of its own); nothing of the
// life cycle, the dispatch, the queries or the subscriptions.
// Everything a user may read or replace stays in the instance __dict__, read
// at each call; names the client looks up at call time (`StreamLink`,
// `BackgroundLogger`, `Error`, `WebLink`, `os`, `time`, frame classes) are
// read from the client's module.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/client_class.hpp"
#include "engine/client_sink.hpp"
#include "engine/service_client.hpp"

namespace velmora::engine {

// The C++ side every stream client shares.
struct StreamClientState {
    std::shared_ptr<ClientSink> sink;  // nullptr: frames go to the Python handler
    // Held (without the GIL) from the login frame to the end of the client's
    // post-login sends, and by every subscribe: nothing is registered twice or
    // missed. Its holders send through RegistrationFrames only.
    std::mutex registration;
    // Counts the link's connections: what was owed on one is not on the next.
    std::atomic<uint64_t> connections{0};
    // Ended by every close: the waits of the calls admitted under a session end with it.
    ClientSessions sessions;
    // The closes begun, and those still under way (GIL held): a start that a
    // close overtakes (a logout on another thread) leaves the client closed.
    uint64_t closes_begun = 0;
    int closes_under_way = 0;
};

// The frames a client sends under its registration lock, which the connect
// handler takes before it logs in on a new line. So none of them waits for a
// login: on a line still held for another thread's login (or still being
// opened) nothing goes out, from that frame on, and that thread's registration (it reads the
// registries once it has the lock) registers what this one registers now.
class RegistrationFrames {
public:
    explicit RegistrationFrames(nb::handle link) : link_(link) {}
    void send(nb::handle frame) {
        if (!line_opening_) line_opening_ = !send_frame_unless_held(link_, frame);
    }
    // A frame found the line held for another thread's login, or being opened.
    bool line_opening() const { return line_opening_; }

private:
    nb::handle link_;
    bool line_opening_ = false;
};

// A class attribute of the client's module, such as QuoteSpec.HEAD_REAL.
struct ModuleConstant {
    const char* owner;
    const char* name;
};

// A user-facing text: a constant of the module's `Error` (by name) or a literal.
struct ClientText {
    const char* error_constant = nullptr;
    const char* literal = nullptr;
    nb::object resolve(nb::handle module) const;
};

// What the server switch answers.
enum class SwitchAnswers {
    pairs,  // refusal and unknown name (False, text) before any log line; success (True, "")
    flags,  // the begin line first; refusal None; unknown name False; success True
};

struct StreamClientProfile {
    // Names the client's settings (<prefix>_default_serverip, <prefix>_default_serverport,
    // <prefix>_server_list), its permission auth_<prefix> (copied into `_enabled`) and its
    // log file <prefix>.txt.
    const char* settings_prefix;

    std::array<ModuleConstant, 2> accepted_heads;
    nb::object (*alive_frame)(nb::handle module);
    nb::object (*login_frame)(nb::handle module, nb::handle client);

    // The client's own attributes, set by the constructor after `on_error` and
    // before the outage pair.
    void (*init_state)(nb::handle module, nb::handle client);
    // What close resets, once the link has stopped and before the settings go.
    void (*clear_state)(nb::handle client);
    // After the link is made and `_enabled` set, before the permission test
    // (what a client without permission still gets). Optional.
    void (*after_link)(nb::handle module, nb::handle client, nb::handle settings) = nullptr;
    // After the host test, before the connect (e.g. the chart service link). Optional.
    void (*before_connect)(nb::handle module, nb::handle client, nb::handle settings) = nullptr;
    // Sends what follows the login frame on a new connection through
    // `frames`, holding the registration lock; returns the reports of entries
    // it had to skip. Optional.
    std::vector<std::string> (*after_login)(nb::handle module, nb::handle client,
                                            RegistrationFrames& frames) = nullptr;
    // The client's frame sink; without one the client defines its own
    // `_streamlink_on_message`. Optional.
    std::shared_ptr<ClientSink> (*make_sink)(nb::handle client) = nullptr;
    // The attribute holding the client's web link, if it has one: close ends
    // the exchanges under way on it, so the calls waiting on them answer at once.
    const char* web_link = nullptr;
    // A close ends the line in order, so that every frame answered as sent
    // reaches the server (an order desk's). Otherwise the line is cut at
    // once: nothing a quote feed writes matters once its session ends, and a
    // feed server that goes on pushing would hold the close (a logout, an
    // exit, a Ctrl-C) for as long as the line's bounds allow.
    bool line_ends_in_order = false;

    // Texts.
    const char* link_error_prefix;  // before a link error's text in on_error
    bool link_error_logged_first;   // the link-error handler logs before it notifies
    SwitchAnswers switch_answers;
    ClientText switch_refusal;  // the switch of a client without permission
    const char* unknown_server;

    // Help texts of the public lifecycle operations.
    struct Docs {
        const char *start, *get_current_server, *get_server_list, *set_sever_by_name, *close;
        const char* callback = "";              // of `_callback`
        const char* callback_result = nullptr;  // the declared result of `_callback`, if any
    } docs;
};

namespace detail {
void log_line(nb::handle self, nb::handle line);
void fire_callback(nb::handle self, nb::handle callback, nb::handle args);
void init_client(nb::handle self, StreamClientState& state, const StreamClientProfile& p, nb::handle module);
void start(nb::handle self, StreamClientState& state, const StreamClientProfile& p, nb::handle module);
void connect(nb::handle self);
void close(nb::handle self, StreamClientState& state, const StreamClientProfile& p);
nb::object get_current_server(nb::handle self, nb::handle module);
nb::object get_server_list(nb::handle self, const StreamClientProfile& p, nb::handle module);
nb::object set_sever_by_name(nb::handle self, nb::handle servername, const StreamClientProfile& p,
                             nb::handle module);
void on_message(nb::handle self, StreamClientState& state, nb::handle message);
void on_connected(nb::handle self, StreamClientState& state, const StreamClientProfile& p, nb::handle module,
                  nb::handle notice);
void on_disconnected(nb::handle self, nb::handle module, nb::handle notice);
void on_link_error(nb::handle self, const StreamClientProfile& p, nb::handle module, nb::handle error);
}  // namespace detail

// Defines the lifecycle operations on `cls`: __init__, start, _connect,
// get_current_server, get_server_list, set_sever_by_name, the link handlers
// (_streamlink_on_message only with a sink), _callback and close.
// `profile` and `module` live as long as the process.
template <typename State>
    requires std::derived_from<State, StreamClientState>
void def_stream_client(ClientClass<State>& cls, const StreamClientProfile& profile, nb::handle module) {
    const StreamClientProfile* p = &profile;
    auto state = [](nb::handle self) -> StreamClientState& { return *nb::inst_ptr<State>(self); };
    cls.def_init([p, module, state](nb::handle self) { detail::init_client(self, state(self), *p, module); });
    cls.def(
        "start", [p, module, state](nb::handle self) { detail::start(self, state(self), *p, module); },
        profile.docs.start);
    cls.def("_connect", [](nb::handle self) { detail::connect(self); });
    cls.def(
        "get_current_server", [module](nb::handle self) { return detail::get_current_server(self, module); },
        profile.docs.get_current_server);
    cls.def(
        "get_server_list", [p, module](nb::handle self) { return detail::get_server_list(self, *p, module); },
        profile.docs.get_server_list);
    cls.def(
        "set_sever_by_name",
        [p, module](nb::handle self, nb::handle servername) {
            return detail::set_sever_by_name(self, servername, *p, module);
        },
        nb::arg("servername"), profile.docs.set_sever_by_name);
    if (profile.make_sink)
        cls.def(
            "_streamlink_on_message",
            [state](nb::handle self, nb::handle message) { detail::on_message(self, state(self), message); },
            nb::arg("message"));
    cls.def(
        "_streamlink_on_connected",
        [p, module, state](nb::handle self, nb::handle notice) {
            detail::on_connected(self, state(self), *p, module, notice);
        },
        nb::arg("error"));
    cls.def(
        "_streamlink_on_disconnected",
        [module](nb::handle self, nb::handle notice) { detail::on_disconnected(self, module, notice); },
        nb::arg("error"));
    cls.def(
        "_streamlink_on_alive", [](nb::handle self, nb::handle notice) { detail::log_line(self, notice); },
        nb::arg("error"));
    cls.def(
        "_streamlink_on_error",
        [p, module](nb::handle self, nb::handle error) { detail::on_link_error(self, *p, module, error); },
        nb::arg("error"));
    cls.def(
        "_callback",
        [](nb::handle self, nb::handle callback, nb::args args) {
            detail::fire_callback(self, callback, args);
        },
        nb::arg("callback"), nb::arg("args"), profile.docs.callback,
        profile.docs.callback_result ? py::Annotated{{"return", profile.docs.callback_result}}
                                     : py::Annotated{});
    cls.def(
        "close", [p, state](nb::handle self) { detail::close(self, state(self), *p); }, profile.docs.close);
}

}  // namespace velmora::engine
