#include "engine/account_query.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>
#include <vector>

#include "engine/account_query_log.hpp"
#include "engine/client_texts.hpp"
#include "engine/service_client.hpp"
#include "py/arguments.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/guard.hpp"
#include "py/star_import.hpp"
#include "py/thread_end.hpp"

namespace velmora::engine {

namespace {

constexpr const char* kRefused = texts::kRefusedConnection;
constexpr const char* kTestFailed = "連線失敗";
constexpr const char* kNoRows = "沒有資料";
// Rows freed at once.
constexpr Py_ssize_t kRowsFreed = 256;

nb::object settings_of(nb::handle self) { return self.attr("_usersettings"); }

bool truthy(nb::handle value) {
    int truth = py::status(PyObject_IsTrue(value.ptr()));
    return truth == 1;
}

nb::object error_text(const BookModule& m, const char* name) { return m.globals.get("Error").attr(name); }

// Calls `callback()` when it is set; what it raises reaches the caller.
void call_if_set(nb::handle callback) {
    if (!callback.is_none()) py::call_parking(callback);
}

// A connection test of the book's web link `link` and its callbacks:
// on_connected after a success, "連線失敗" and on_disconnected after a failure.
nb::object test_service(nb::handle self, nb::handle link) {
    nb::object response = py::call_parking(link.attr("connect_test"));
    int ok = py::status(PyObject_RichCompareBool(response.attr("ok").ptr(), Py_True, Py_EQ));
    if (ok) {
        call_if_set(self.attr("on_connected"));
    } else {
        notify(self, text(kTestFailed));
        call_if_set(self.attr("on_disconnected"));
    }
    return response;
}

// -- the query pattern ----------------------------------------------------------

struct Call {
    const BookModule& m;
    const AccountQuery& q;
    nb::handle self;
    std::span<const nb::handle> args;
};

nb::object respond(const Call& c, bool ok, nb::handle error, bool with_data, nb::handle data = nb::none()) {
    nb::object response = c.m.globals.get(c.q.response);
    if (!with_data) return py::call_parking_keywords(response, {{"ok", nb::bool_(ok)}, {"error", error}});
    return py::call_parking_keywords(response, {{"ok", nb::bool_(ok)}, {"error", error}, {"data", data}});
}

// A refusal before anything is sent: reported, answered without records.
// A verdict's record keeps its own default `data`.
nb::object refuse(const Call& c, nb::handle text) {
    notify(c.self, text);
    return respond(c, false, text, c.q.outcome != Outcome::verdict);
}

// Labels and the texts of their arguments, joined without separators.
nb::object begin_line(const Call& c) {
    nb::list parts;
    for (const LabelPiece& piece : c.q.begin) {
        parts.append(nb::str(piece.label));
        if (piece.argument >= 0) parts.append(nb::str(c.args[piece.argument]));
    }
    return nb::str("").attr("join")(parts);
}

nb::str tagged(const Call& c, const char* suffix, nb::handle what) {
    return nb::str("{} {}{}").format(c.q.tag, suffix, what);
}

// The request body, or the refusal text of an argument it cannot carry. The
// strike texts are made first, leg by leg, before anything else is read.
std::variant<nb::dict, nb::str> build_body(const Call& c, nb::handle account) {
    std::vector<std::optional<std::string>> strikes;
    for (const BodyMember& member : c.q.body) {
        if (member.from != MemberSource::strike) continue;
        auto text_of_leg = strike_text(c.args[member.argument]);
        if (!text_of_leg) return nb::str("{} 必須為數值").format(nb::str(c.q.params[member.argument].name));
        strikes.push_back(std::move(text_of_leg));
    }
    nb::dict body;
    size_t next_strike = 0;
    for (size_t i = 0; i < c.q.body.size(); ++i) {
        const BodyMember& member = c.q.body[i];
        nb::object value;
        switch (member.from) {
            case MemberSource::argument:
                value = nb::borrow(c.args[member.argument]);
                break;
            case MemberSource::company:
                value = account.attr("company");
                break;
            case MemberSource::groupno:
                value = account.attr("groupno");
                break;
            case MemberSource::text:
                value = nb::str(member.text);
                break;
            case MemberSource::strike:
                value = text(*strikes[next_strike++]);
                break;
        }
        body[nb::str(("TAG" + std::to_string(i)).c_str())] = value;
    }
    return body;
}

// "<tag> -response " and str(reply), to the log when there is one.
void log_reply(const Call& c, nb::handle reply) {
    nb::object logger = attr_or_none(c.self, "logger");
    if (logger.is_none()) return;
    std::string prefix = std::string(c.q.tag) + " -response ";
    if (auto line = reply_line(c.m.reply_text, prefix, reply, logger))
        log(c.self, *line);
    else  // a reply of another kind: its text may be Python code
        log(c.self, tagged(c, "-response ", py::call_parking(nb::handle((PyObject*)&PyUnicode_Type), reply)));
}

// `data[0]` as the interpreter reads it (a mapping is looked up by key), so
// that a reply of the wrong shape fails with the interpreter's own text.
nb::object first_row(nb::handle data) { return py::owned(PyObject_GetItem(data.ptr(), nb::int_(0).ptr())); }

// The answer to a reply that the service accepted.
nb::object accepted(const Call& c, nb::handle data) {
    switch (c.q.outcome) {
        case Outcome::first_record: {
            nb::object first = first_row(data);
            return respond(c, true, nb::str(""), true, py::call_parking(c.m.globals.get(c.q.record), first));
        }
        case Outcome::records: {
            nb::object record = c.m.globals.get(c.q.record);
            nb::list records;
            py::GilTurns turns;  // a reply of many thousand rows would keep every other thread waiting
            for (nb::handle row : nb::iter(data)) {
                records.append(py::call_parking(record, row));
                turns.now_and_then();
            }
            return respond(c, true, nb::str(""), true, records);
        }
        case Outcome::verdict:
        default: {
            if (data.is_none() || nb::len(data) == 0) {
                notify(c.self, text(kNoRows));
                return respond(c, false, text(kNoRows), false);
            }
            nb::object first = first_row(data);
            nb::object status = first["TAG2"];
            int accepted = py::status(PyObject_RichCompareBool(status.ptr(), nb::str("00").ptr(), Py_EQ));
            if (accepted) return respond(c, true, nb::str(""), false);
            return respond(c, false, first["TAG3"], false);
        }
    }
}

// Frees the rows of a link's reply that nobody else holds a few hundred at
// a time, letting other threads run in between: 100,000 decoded rows freed
// at once would hold the interpreter for a fifth of a second.
void drop_rows(const BookModule& m, nb::object reply) {
    if (!reply.type().is(m.reply_type) || Py_REFCNT(reply.ptr()) != 1) return;
    nb::object rows = nb::getattr(reply, "data", nb::none());
    if (!PyList_CheckExact(rows.ptr()) || Py_REFCNT(rows.ptr()) != 2) return;  // the reply's and ours
    py::GilTurns turns;
    for (Py_ssize_t left = PyList_GET_SIZE(rows.ptr()); left > 0;) {
        Py_ssize_t from = std::max<Py_ssize_t>(0, left - kRowsFreed);
        py::status(PyList_SetSlice(rows.ptr(), from, left, nullptr));
        left = from;
        turns.now_and_then();
    }
}

// The arguments as the package's own kinds, taken once: a text as an exact
// str (so the account look-up and the log run none of a str subclass's
// Python code), a number as an exact int or float; anything else is refused.
// A strike is a number or its text; a float that is not finite is left to the
// strike's own refusal.
std::vector<nb::object> take_arguments(const Call& c) {
    auto is_strike = [&c](size_t i) {
        return std::any_of(c.q.body.begin(), c.q.body.end(), [i](const BodyMember& member) {
            return member.from == MemberSource::strike && member.argument == i;
        });
    };
    std::vector<nb::object> taken;
    for (size_t i = 0; i < c.args.size(); ++i) {
        PyObject* value = c.args[i].ptr();
        nb::object own = py::own_text(value);
        if (!own.is_valid() && PyFloat_Check(value))
            own = py::owned(PyFloat_FromDouble(PyFloat_AS_DOUBLE(value)));
        else if (!own.is_valid() && PyLong_Check(value))
            own = py::own_number(value);
        if (!own.is_valid()) py::refuse_kind(c.q.params[i].name, is_strike(i) ? "數字" : "文字");
        taken.push_back(std::move(own));
    }
    return taken;
}

nb::object query_steps(const Call& given) {
    std::optional<Admission> admission = Admission::of_web_client(given.self);
    auto refuse_ended = [&] { return refuse(given, not_enabled(given.m.globals.get("Error"))); };
    if (!admission) return refuse_ended();
    std::vector<nb::object> taken = take_arguments(given);
    std::vector<nb::handle> own(taken.begin(), taken.end());
    const Call c{given.m, given.q, given.self, own};
    log(c.self, begin_line(c));
    if (equals_false(py::call_parking(c.self.attr("_limmiter").attr("check_count_by_minute"))))
        return refuse(c, error_text(c.m, "MSG012"));
    nb::object account =
        py::call_parking(admission->settings().attr("accounts").attr("get"), c.args[c.q.actno]);
    if (account.is_none()) return refuse(c, error_text(c.m, "MSG005"));
    // Closed meanwhile (the log line and the budget may let a logout in):
    // nothing goes to the service of an ended session.
    if (admission->revoked()) return refuse_ended();
    auto body = build_body(c, account);
    if (auto* refusal = std::get_if<nb::str>(&body)) return refuse(c, *refusal);
    nb::dict& members = std::get<nb::dict>(body);
    log(c.self, tagged(c, "-send ", nb::repr(members)));
    // The send line may have let a logout in, and a login after it: the
    // request goes through its own session's link, or not at all.
    if (admission->revoked()) return refuse_ended();
    nb::object reply = py::call_parking(admission->link().attr("query"), nb::str(c.q.function), members);
    // What the service told an ended session is no answer of the session under way.
    if (admission->revoked()) return refuse_ended();
    log_reply(c, reply);
    if (truthy(reply.attr("ok"))) {
        nb::object answer = accepted(c, reply.attr("data"));
        drop_rows(c.m, std::move(reply));
        return answer;
    }
    // Positionally: the on_error of a user may name its parameter anything.
    nb::object message = reply.attr("errormessage");
    notify(c.self, message);
    return respond(c, false, message, c.q.outcome != Outcome::verdict);
}

}  // namespace

std::optional<std::string> strike_text(nb::handle value) {
    double price;
    if (PyFloat_Check(value.ptr())) {
        price = PyFloat_AS_DOUBLE(value.ptr());
    } else {
        PyObject* number = PyNumber_Float(value.ptr());
        if (!number) {
            py::clear_error_of(PyExc_ValueError);
            return std::nullopt;
        }
        price = PyFloat_AS_DOUBLE(number);
        Py_DECREF(number);
    }
    // "nan", "inf" and negative prices would make texts such as "000000nan"
    // or "0-0050000" that no service reads as a strike.
    if (!std::isfinite(price) || price < 0) return std::nullopt;
    price += 0.0;         // -0.0 is a zero strike
    char formatted[400];  // the largest double has 309 digits before the point
    std::snprintf(formatted, sizeof formatted, "%09.4f", price);
    std::string digits = formatted;
    std::erase(digits, '.');
    if (digits.size() < 9) digits.insert(0, 9 - digits.size(), '0');
    return digits;
}

const BookModule* BookModule::bind(nb::module_ m, const AccountBook& book) {
    for (const char* source : {"velmora.core.weblink", "velmora.core.logger", "velmora.core.common",
                               "velmora.core.limiter", "velmora.core.error", book.records})
        py::star_import(m, source);
    std::string name = book.name;
    std::string example = "\n\n範例: `velmora." + name + ".";
    auto* bound = new BookModule{
        book,
        {},
        name + ".txt",
        "auth_" + name,
        name + "_limit_counts",
        name + "_server_list",
        {
            "## 目前連結主機\n\n回傳目前使用的帳務主機位址；未啟用時回傳 (False, 訊息)。" + example +
                "get_current_server()`",
            "## 透過可連結主機\n\n回傳可連結帳務主機的對照表 (名稱 -> Server)；未啟用時回傳 (False, 訊息)。" +
                example + "get_server_list()`",
            "## 透過主機名稱切換連結主機\n\n| 參數 | 說明 |\n|---|---|\n| servername | 主機名稱 |\n\n"
            "回傳切換後連線測試的 HttpResponse；主機名稱不在清單時回傳 False；未啟用時回傳 None。" +
                example + "set_sever_by_name(\"book1\")`",
            "## 關閉物件\n\n停用查詢並關閉記錄檔。" + example + "close()`",
        },
        m.attr("HttpResponse"),
        {},
    };
    bound->globals.bind(m);
    bound->reply_text.learn(bound->reply_type);
    return bound;
}

void init_book(nb::handle self) {
    for (const char* name : {"on_error", "on_connected", "on_disconnected", "_usersettings", "logger"})
        nb::setattr(self, name, nb::none());
    nb::setattr(self, "_enabled", nb::bool_(false));
}

void start_book(const BookModule& m, nb::handle self) {
    // A new login's log replaces the former one, which would otherwise stay open.
    nb::object previous_log = attr_or_none(self, "logger");
    if (!previous_log.is_none()) py::call_parking(previous_log.attr("close"));

    nb::object settings = settings_of(self);
    nb::object address = settings.attr("farbook_default_serverip");
    nb::setattr(self, "weblink", m.globals.get("WebLink")(address, "/WS_GetJson"));
    nb::object folder = m.globals.get("os").attr("getcwd")() + nb::str("/logs");
    nb::setattr(self, "logger",
                m.globals.get("BackgroundLogger")(folder, nb::arg("log_file_name") = m.log_file.c_str()));
    nb::setattr(self, "_enabled", settings.attr(m.permission.c_str()));
    nb::setattr(self, "_limmiter", m.globals.get("Limiter")(settings.attr(m.limit.c_str()), 60000));

    nb::str refused = text(kRefused);
    if (equals_false(self.attr("_enabled"))) {
        notify(self, refused);
        return;
    }
    if (address.is_none()) {
        if (m.book.log_before_notify) log(self, refused);
        notify(self, refused);
        if (!m.book.log_before_notify) log(self, refused);
        return;
    }
    nb::object response = test_service(self, self.attr("weblink"));
    log(self, nb::str("connect server -{} {}").format(address, response));
}

nb::object current_server(const BookModule& m, nb::handle self) {
    auto admission = Admission::of_web_client(self);
    if (!admission) return outcome(false, refuse_not_enabled(self, m.globals.get("Error")));
    return admission->link().attr("url");
}

nb::object server_list(const BookModule& m, nb::handle self) {
    auto admission = Admission::of_web_client(self);
    if (!admission) return outcome(false, refuse_not_enabled(self, m.globals.get("Error")));
    return admission->settings().attr(m.servers.c_str());
}

nb::object switch_server(const BookModule& m, nb::handle self, nb::handle servername) {
    log(self, nb::str("set_severbyname {} begin").format(servername));
    auto admission = Admission::of_web_client(self);
    auto refused = [&] {
        notify(self, text(kRefused));
        return nb::none();
    };
    if (!admission) return refused();
    nb::object server = server_named(admission->settings().attr(m.servers.c_str()), servername);
    if (server.is_none()) {
        notify(self, text(m.book.unknown_server));
        return nb::bool_(false);
    }
    // The switch is its session's: a logout under it (each test lets the
    // GIL go) leaves the next session on its own server, and the switch
    // answers as a book that is not enabled.
    nb::handle link = admission->link();
    py::call_parking(link.attr("change_url"), server.attr("ip"));
    test_service(self, link);
    nb::object tested = py::call_parking(link.attr("connect_test"));
    if (admission->revoked()) return refused();
    log(self, "set_severbyname OK");
    return tested;
}

void close_book(nb::handle self) {
    nb::setattr(self, "_enabled", nb::bool_(false));
    end_web_exchanges(attr_or_none(self, "weblink"));
    // The settings hold the certificate password and the chart token: no
    // secret outlives its session.
    nb::setattr(self, "_usersettings", nb::none());
    nb::object logger = attr_or_none(self, "logger");
    if (truthy(logger)) py::call_parking(logger.attr("close"));
}

nb::object run_query(const BookModule& m, const AccountQuery& q, nb::handle self,
                     std::span<const nb::handle> args) {
    Call c{m, q, self, args};
    nb::object answer;
    auto failure = py::guard([&] { answer = query_steps(c); });
    if (!failure) return answer;
    // What on_error or the log raise while the failure is reported leaves
    // the operation: there is nobody left to report it to.
    nb::str message = text(failure->text);
    report(self, std::string(q.tag) + " -Exception " + failure->text);
    return respond(c, false, message, true, nb::none());
}

}  // namespace velmora::engine
