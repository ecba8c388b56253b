// Construction, the clients' lifecycle, logout, the error relays, the account
// list and the callback guard.
#include "engine/order_desk_table.hpp"
#include "modules/velmora/velmora/facade.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"
#include "py/text.hpp"
#include "py/threads.hpp"

namespace velmora::facade {

namespace {

void construct(nb::handle self) {
    Facade f(self);
    f.set("on_error", nb::none());
    f.set("login_status_flag", nb::bool_(false));
    f.set("test_mode", nb::bool_(false));
    f.set("_usersettings", nb::none());
    f.set("logger", nb::none());
    f.set("weblink", nb::none());
    // A client whose module is not part of this build stays None.
    for (const ClientSlot& client : kClients) {
        nb::object cls = lookup_or_none(client.class_name);
        f.set(client.attribute, cls.is_none() ? nb::none() : cls());
    }
    nb::module_ builtins = py::import("builtins");
    py::call_parking(builtins.attr("print"), join({text("The package version is "), lookup("__version__")}));
}

nb::object client(const Facade& f, const ClientSlot& slot) { return f.get(slot.attribute); }

}  // namespace

void install_and_start_clients(const Facade& f, size_t& attempted) {
    for (const ClientSlot& slot : kClients) {
        nb::object c = client(f, slot);
        if (!c.is_none()) nb::setattr(c, "on_error", f.get(slot.relay));
    }
    nb::object settings = f.get("_usersettings");
    for (const ClientSlot& slot : kClients) {
        nb::object c = client(f, slot);
        if (!c.is_none()) nb::setattr(c, "_usersettings", settings);
    }
    for (const ClientSlot& slot : kClients) {
        nb::object c = client(f, slot);
        ++attempted;
        if (!c.is_none()) c.attr("start")();
    }
}

void hand_books_to(const Facade& f, nb::handle userid) {
    for (const char* desk : {"homedesk", "fardesk"}) {
        nb::object c = f.get(desk);
        if (!c.is_none()) engine::order_client::hand_book_to(c, userid);
    }
}

std::vector<py::Failure> close_clients(const Facade& f, size_t count) {
    std::vector<py::Failure> failures;
    for (const char* attribute : kCloseOrder) {
        size_t index = client_index(attribute);
        if (index >= count) continue;
        nb::object c = client(f, kClients[index]);
        if (c.is_none()) continue;
        if (auto failure = py::guard([&] { c.attr("close")(); })) failures.push_back(std::move(*failure));
    }
    return failures;
}

namespace {

// The session ends for every call at once: no client lets a call in from
// here on, and the logins under way learn that they were logged out. Nothing
// here waits.
void end_session_now(const Facade& f) {
    f.set("_usersettings", nb::none());
    f.set("login_status_flag", nb::bool_(false));
    for (const ClientSlot& slot : kClients) {
        nb::object c = client(f, slot);
        // A client that cannot take the flag is still closed below.
        if (!c.is_none()) py::guard([&] { nb::setattr(c, "_enabled", nb::bool_(false)); });
    }
    LoginWatch::tell_logged_out(f.self());
}

void logout(nb::handle self) {
    Facade f(self);
    bool was_live = f.logged_in();
    end_session_now(f);
    if (was_live) f.log(text("logout"));
    LogoutTurn turn(self);
    if (!turn.taken()) {
        // Another logout is closing the clients: once it is done, so is the
        // session. A thread it may be waiting for leaves the rest to it.
        wait_for_logouts(self);
        return;
    }
    // Every client is closed even when one close raises; each failure is
    // logged, and the first re-raised once the facade is fully logged out.
    std::vector<py::Failure> failures = close_clients(f, kClients.size());
    for (const py::Failure& failure : failures)
        f.log(join({text("logout -Exception "), nb::str(failure.text.c_str())}));
    nb::object logger = f.get("logger");
    if (truthy(logger)) logger.attr("close")();
    f.set("login_status_flag", nb::bool_(false));
    f.set("logger", nb::none());
    if (!failures.empty()) {
        nb::handle first = failures.front().error;
        py::raise(first);
    }
}

nb::object get_accounts(nb::handle self) {
    Facade f(self);
    if (!f.logged_in()) return nb::none();
    nb::object settings = f.get("_usersettings");
    if (!truthy(settings)) return nb::none();
    nb::list numbers;
    for (nb::handle number : settings.attr("accounts")) numbers.append(number);
    return numbers;
}

// What the callback raises reaches no on_error: the log line alone would
// leave it unseen, so it also goes to sys.unraisablehook.
void run_callback(nb::handle self, nb::handle callback, nb::args args) {
    if (!truthy(callback)) return;
    py::call_user(
        callback, [&] { py::call_parking_tuple(callback, args); },
        [&](const py::Failure& raised) { Facade(self).log(py::text("_callback " + py::described(raised))); });
}

constexpr const char* kLogoutDoc = R"(登出

##### 範例
```python
velmora.logout()
```
)";

constexpr const char* kGetAccountsDoc = R"(取得交易帳號

##### 回傳值 List[str]
| 型別 | 說明 |
|---|---|
| List[str] | 交易帳號清單 |

##### 範例
```python
accounts = velmora.get_accounts()
# ['1234567']
```
)";

constexpr const char* kCallbackDoc = R"(引發註冊事件

callback 已設定時以其餘參數呼叫它；它引發的例外寫入登入紀錄，不會傳給呼叫者。
)";

}  // namespace

void define_lifecycle(nb::handle cls) {
    py::def_init(cls, construct);
    py::def_method(cls, "logout", logout, kLogoutDoc);
    for (const ClientSlot& slot : kClients) {
        std::string prefix = std::string(slot.relay) + " ";
        auto relay = [prefix](nb::handle self, nb::handle error) {
            py::relaying();
            Facade f(self);
            nb::str line = join({nb::str(prefix.c_str()), error});
            f.report(line);
        };
        py::def_method(cls, slot.relay, relay, nb::arg("error").none());
    }
}

void define_accounts_and_callback(nb::handle cls) {
    py::def_method(cls, "get_accounts", get_accounts, kGetAccountsDoc);
    py::def_method(cls, "_callback", run_callback, nb::arg("callback").none(), nb::arg("args"), kCallbackDoc);
}

}  // namespace velmora::facade
