// Order and fill history over the web API: one POST per call, the JSON rows
// turned into records key by key.
#include <array>
#include <optional>
#include <string_view>

#include "engine/order_client_parts.hpp"
#include "engine/service_client.hpp"
#include "py/arguments.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"
#include "py/text.hpp"
#include "py/thread_end.hpp"
#include "py/web_reply.hpp"

namespace velmora::engine::order_client {

using py::guard;
using py::import;
using py::join;

namespace {

nb::object respond(const DeskTable& desk, const HistoryQuery& q, bool ok, nb::handle error, nb::handle data) {
    return py::call_parking_keywords(name(desk, q.response),
                                     {{"ok", nb::bool_(ok)}, {"error", error}, {"data", data}});
}

nb::object records(const DeskTable& desk, const HistoryQuery& q, nb::handle reply) {
    nb::object rows =
        name(desk, "json")
            .attr(static_name("loads"))(py::getattr_parking(reply.attr(static_name("data")), "text"));
    nb::object record_type = name(desk, q.record);
    nb::list out;
    auto in_rows = [&q](const char* field) {
        for (const char* left_out : q.not_in_rows)
            if (std::string_view(field) == left_out) return false;
        return true;
    };
    for (nb::handle row : rows) {
        nb::object record = py::call_parking(record_type);
        for (const py::Column& c : q.record_columns)
            if (in_rows(c.name)) nb::setattr(record, c.name, row[c.name]);
        out.append(record);
    }
    return out;
}

// The six arguments as the package's own kinds: the account and the four
// bounds texts, the row count a whole number. A time is the text the server
// reads; a datetime object is refused rather than guessed into a format.
std::array<nb::object, 6> take_arguments(const HistoryQuery& q, std::span<const nb::handle, 6> args) {
    const char* names[] = {"actno",          "num_of_query",   "network_id_start",
                           "network_id_end", q.time_params[0], q.time_params[1]};
    std::array<nb::object, 6> taken;
    for (size_t i = 0; i < 6; ++i)
        taken[i] = i == 1 ? nb::object(py::count_argument(args[i], names[i]))
                          : nb::object(py::text_argument(args[i], names[i]));
    return taken;
}

}  // namespace

nb::object query(nb::handle self, const DeskTable& desk, const HistoryQuery& q,
                 std::span<const nb::handle, 6> given) {
    const std::string refusal = q.refusal_prefix;
    nb::object result;
    std::optional<Admission> admission;
    auto refuse = [&](nb::handle message) {
        notify(self, join({nb::str(refusal.c_str()), message}));
        return respond(desk, q, false, message, nb::none());
    };
    auto failure = guard([&] {
        admission = Admission::of(self);
        if (!admission) {
            result = refuse(not_enabled(name(desk, "Error")));
            return;
        }
        std::array<nb::object, 6> args = take_arguments(q, given);
        log(self, join({nb::str(q.name), nb::str(" actno"), args[0], nb::str(" num_of_query"), args[1],
                        nb::str(" network_id_start"), args[2], nb::str(" network_id_end"), args[3],
                        nb::str(" begin_order_time"), args[4], nb::str(" end_order_time"), args[5],
                        nb::str(" begin")}));
        if (!budget_allows(self)) {
            result = refuse(error_text(desk, "MSG012"));
            return;
        }
        if (admission->settings().attr(static_name("accounts")).attr(static_name("get"))(args[0]).is_none()) {
            result = refuse(error_text(desk, "MSG005"));
            return;
        }
        // Closed meanwhile (the log line and the budget may let a logout in):
        // nothing goes to the server of an ended session.
        if (admission->revoked()) {
            result = refuse(not_enabled(name(desk, "Error")));
            return;
        }
        nb::list pieces;
        pieces.append(nb::str(q.path));
        pieces.append(py::url_quote(args[0]));
        for (size_t i = 0; i < 5; ++i) {
            pieces.append(nb::str(q.keys[i]));
            pieces.append(py::url_quote(args[i + 1]));
        }
        nb::object route = nb::str("").attr(static_name("join"))(pieces);
        nb::object reply = self.attr(static_name("weblink")).attr(static_name("post"))(route, "");
        // What the server told an ended session is no answer of the session under way.
        if (admission->revoked()) {
            result = refuse(not_enabled(name(desk, "Error")));
            return;
        }
        log(self, join({nb::str(q.name), nb::str(" -response "), reply}));
        if (nb::bool_(reply.attr(static_name("ok")))) {
            result =
                respond(desk, q, true, nb::str(""), py::read_reply([&] { return records(desk, q, reply); }));
            return;
        }
        nb::object message = reply.attr(static_name("errormessage"));
        notify(self, join({nb::str(refusal.c_str()), message}));
        result = respond(desk, q, false, message, nb::none());
    });
    if (!failure) return result;
    if (admission && admission->revoked()) return refuse(not_enabled(name(desk, "Error")));
    nb::str reported = text(std::string(q.failure_prefix) + failure->text);
    nb::str logged = text(std::string(q.name) + " -Exception " + failure->text);
    if (q.log_failure_first) {
        log(self, logged);
        notify(self, reported);
    } else {
        notify(self, reported);
        log(self, logged);
    }
    return respond(desk, q, false, text(failure->text), nb::none());
}

}  // namespace velmora::engine::order_client
