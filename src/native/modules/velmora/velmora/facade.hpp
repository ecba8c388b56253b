// Shared pieces of the facade module `velmora.velmora`: its namespace, the
// attribute-backed state of a `Velmora`, texts and reporting.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "py/guard.hpp"
#include "py/operation.hpp"
#include "py/record.hpp"

namespace velmora::facade {

namespace py = velmora::py;

// The facade module's own namespace. Names that users, tests or later modules
// may rebind (WebLink, Sign, HomeFeed, EXCHANGES, ...) are looked up here at
// call time, never cached.
extern py::ModuleGlobals globals;
inline nb::object lookup(const char* name) { return globals.get(name); }  // NameError when unbound
inline nb::object lookup_or_none(const char* name) { return globals.get_or_none(name); }

using py::join;
inline nb::str text(const char* utf8) { return nb::str(utf8); }

bool truthy(nb::handle value);  // Python truth, errors raised

// One percent-encoded URL query value: str(value), every reserved byte escaped.
nb::str query_value(nb::handle value);
// json.loads of the body of an accepted HttpResponse.
nb::object reply_json(nb::handle response);

// The module's state: the record types of its results, the reply decoder
// (json.loads) and the lock that runs logins one at a time, re-entrant (a
// user callback on the login's own thread may call login). Filled at init.
struct FacadeModule {
    py::RecordType login_response;
    py::RecordType home_contract_response;
    py::RecordType far_contract_response;
    nb::object json_loads;
    nb::object login_turn;
};
FacadeModule& state();

// A `Velmora` object: all state lives in its instance __dict__, so users and
// tests read and replace it as plain attributes.
class Facade {
public:
    explicit Facade(nb::handle self) : self_(self) {}

    nb::handle self() const { return self_; }
    nb::object get(const char* name) const { return nb::getattr(self_, name); }
    void set(const char* name, nb::handle value) const { nb::setattr(self_, name, value); }
    bool logged_in() const { return truthy(get("login_status_flag")); }

    // Writes one line to the facade log when one is open.
    void log(nb::handle line) const;
    // The facade's way of reporting: the log when open, then the user's
    // on_error when it is not None. Either raising passes to the caller.
    void report(nb::handle line) const;

private:
    nb::handle self_;
};

// The seven service clients: one row per client, in construction order.
struct ClientSlot {
    const char* attribute;   // facade attribute and relay stem: "homefeed"
    const char* module;      // dotted module
    const char* class_name;  // looked up in the facade namespace at construction
    const char* relay;       // "homefeed_on_error"
};
extern const std::span<const ClientSlot> kClients;
// Logout closes account clients before the quote feeds (facade attributes).
extern const std::span<const char* const> kCloseOrder;
// The place of the client held in facade attribute `attribute` in kClients.
size_t client_index(std::string_view attribute);

// Definers of the class's operations, grouped by concern.
// (in the order the class lists its operations)
void define_lifecycle(nb::handle cls);  // __init__, logout, the seven relays
void define_login(nb::handle cls);
void define_catalogue(nb::handle cls);  // _ini_products, getters, contract queries
void define_accounts_and_callback(nb::handle cls);
void define_settings(nb::module_ m);  // account, UserSettings

// The logouts and logins of each facade under way (GIL held). A logout ends
// the session at once; then one logout at a time closes the clients, which
// joins their link threads, and any other logout waits until that is done:
// only then has the session ended. A logout on a thread the closing one may
// be waiting for (a link thread, inside a callback, or the closing thread
// itself) cannot wait for it, and returns once the session has ended as far
// as calls can tell.
class LogoutTurn {
public:
    // Takes the turn, or finds the logout under way.
    explicit LogoutTurn(nb::handle facade);
    // Hands the turn back and wakes the logouts and logins waiting for it.
    ~LogoutTurn();
    LogoutTurn(const LogoutTurn&) = delete;
    LogoutTurn& operator=(const LogoutTurn&) = delete;
    bool taken() const { return taken_; }

private:
    PyObject* facade_;
    bool taken_;
};

// Waits (GIL released) until no logout of `facade` is under way; false at
// once when one is and this thread cannot wait for it.
bool wait_for_logouts(nb::handle facade);

// A login of `facade` under way, told of every logout that begins before it
// ends, the one under way as it begins included.
class LoginWatch {
public:
    explicit LoginWatch(nb::handle facade);
    ~LoginWatch();
    LoginWatch(const LoginWatch&) = delete;
    LoginWatch& operator=(const LoginWatch&) = delete;
    bool logged_out() const { return logged_out_; }
    // Every login under way of `facade` is told (the logout's side).
    static void tell_logged_out(nb::handle facade);

private:
    PyObject* facade_;
    bool logged_out_;
};

// The desks' order books hold the orders of one user: before a session of
// another user starts, each desk gets an empty book (a session of the same
// user keeps it: the servers replay the day's reports into it).
void hand_books_to(const Facade& f, nb::handle userid);

// Login's three passes over the present clients: relays, settings, start.
// `attempted` counts the starts begun, in construction order, so a failed
// login can close exactly those.
void install_and_start_clients(const Facade& f, size_t& attempted);
// Closes, in logout order, the present clients among the first `count` of
// construction order. Every close runs; the failures are returned in order.
std::vector<py::Failure> close_clients(const Facade& f, size_t count);

}  // namespace velmora::facade
