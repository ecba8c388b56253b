/*
 * Answers a history-bar query with a response object, whether it succeeds, is refused or fails.
 * The arguments are checked first, then encoded into a route for one GET, and the JSON reply is
 * turned into bar objects. The admission taken at the start is tested again around the request,
 * because a logout may come in while Python code runs. Exceptions caught by the guard become a
 * failed response too.
 */
#include "engine/history_bars.hpp"

#include <optional>
#include <utility>

#include "engine/service_client.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"
#include "py/text.hpp"
#include "py/thread_end.hpp"
#include "py/web_reply.hpp"

namespace velmora::engine {

namespace {

constexpr const char* kTag = "get_history_bardata";

nb::object respond(nb::handle module, bool ok, nb::handle error, nb::handle data) {
    return py::call_parking_keywords(module.attr("BarDataResponse"),
                                     {{"ok", nb::bool_(ok)}, {"error", error}, {"data", data}});
}

nb::object disabled(nb::handle client, nb::handle module) {
    return respond(module, false, refuse_not_enabled(client, module.attr("Error")), nb::none());
}

bool is_datetime(nb::handle value) {
    static nb::object datetime = py::import("datetime").attr("datetime");
    // Subclasses of datetime pass; a plain `date` does not, as it is the base class and not a
    // subclass.
    return py::status(PyObject_IsInstance(value.ptr(), datetime.ptr())) == 1;
}

// The argument checks, in order; the refusal text of the first that fails.
std::optional<std::string> refusal(const BarRequest& r) {
    // The texts are checked first, so the steps below work on arguments already known to be of the
    // right kind.
    if (auto wrong = py::wrong_text(r.texts)) return wrong;
    for (auto [name, moment] : {std::pair{"startdate", r.startdate}, std::pair{"enddate", r.enddate}})
        if (!is_datetime(moment)) return py::kind_refusal(name, "日期時間 (datetime)");
    nb::str count_text = nb::str(r.count);
    // A sign, a decimal point or empty text is not decimal: "-5" and "1.5" are refused here, "20"
    // goes on.
    if (!nb::cast<bool>(count_text.attr("isdecimal")())) return "查詢筆數請輸入數字";
    // Compared as Python ints, so a count too long for a C++ integer is refused as too large and
    // does not overflow; 100 passes, 101 does not.
    int too_many =
        py::status(PyObject_RichCompareBool(nb::int_(count_text).ptr(), nb::int_(100).ptr(), Py_GT));
    if (too_many) return "查詢不可超過100筆";
    // Subtracting a datetime with a time zone from one without raises TypeError, which the guard
    // in `run_history_bars` turns into a failed response.
    nb::object span = py::owned(PyNumber_Subtract(r.enddate.ptr(), r.startdate.ptr()));
    if (r.interval.equal(nb::str("D"))) {
        // `days` holds whole days only: a span of 100 days and 5 hours reads as 100 and passes.
        if (nb::cast<long long>(span.attr("days")) > 100) return "查詢日K時指定的日期範圍超過100天";
    } else if (nb::cast<double>(span.attr("total_seconds")()) / 60 > 100) {
        // 6000 seconds make exactly 100 minutes and pass; 6060 make 101 and are refused.
        return "查詢分K時指定的日期範圍超過100分鐘";
    }
    return std::nullopt;
}

std::string epoch_seconds(nb::handle module, nb::handle moment) {
    // `astimezone` takes a datetime without a zone as local time, so the caller's clock decides
    // the moment meant.
    nb::object utc = moment.attr("astimezone")(module.attr("timezone").attr("utc"));
    return py::safe_str(nb::int_(utc.attr("timestamp")()));
}

// A value of the query string, percent-encoded so that it stays one value.
std::string encoded(nb::handle value) {
    // Must see the raw value: after percent-encoding a separator no longer appears as itself.
    refuse_separator(value);
    return py::safe_str(py::url_quote(value));
}

nb::object bars_of(nb::handle module, nb::handle rows, nb::handle count) {
    static constexpr const char* kTexts[] = {"productId", "productkind", "date", "time"};
    static constexpr const char* kPrices[] = {"open", "high", "low", "close"};
    nb::handle bar_class = module.attr("BarData");
    nb::object as_float = py::import("builtins").attr("float");
    nb::object as_int = py::import("builtins").attr("int");
    // `refusal` has already limited the count to 100, so the cast has room to spare.
    long long limit = nb::cast<long long>(nb::int_(nb::str(count)));
    nb::list bars;
    long long counter = 0;
    for (nb::handle row : rows) {
        nb::object bar = bar_class();
        for (const char* key : kTexts) nb::setattr(bar, key, row[key]);
        // A missing key or a price float() cannot parse raises out of the loop, so no partial list
        // is returned.
        for (const char* key : kPrices) nb::setattr(bar, key, as_float(row[key]));
        nb::setattr(bar, "volume", as_int(row["volume"]));
        bars.append(bar);
        // A count of 3 with five rows stops after the third append; a count of 0 stops after the
        // first, since 1 >= 0.
        if (++counter >= limit) break;  // the first bar always comes back
    }
    return bars;
}

}  // namespace

nb::object run_history_bars(nb::handle client, nb::handle module, const std::string& begin_line,
                            const BarRequest& r) {
    nb::object result;
    // Declared outside the guard so that the failure path below can still ask whether the session
    // ended.
    std::optional<Admission> admission;
    auto failure = py::guard([&] {
        admission = Admission::of(client);
        if (!admission) {
            result = disabled(client, module);
            return;
        }
        log(client, begin_line);
        if (auto refused = refusal(r)) {
            nb::str msg = text(*refused);
            notify(client, msg);
            result = respond(module, false, msg, nb::none());
            return;
        }
        std::string route =
            "?interval=" + encoded(r.interval) + "&fdate=&ftime=" + epoch_seconds(module, r.startdate) +
            "&date=&time=" + epoch_seconds(module, r.enddate) + "&productkind=" + encoded(r.productkind) +
            "&productid=" + encoded(r.productid) + "&count=" + encoded(r.count);
        // Closed meanwhile (the log line and the checks may let a logout in):
        // nothing goes to the service of an ended session.
        if (admission->revoked()) {
            result = disabled(client, module);
            return;
        }
        nb::object token = admission->settings().attr("technical_analysis_token");
        nb::object reply = client.attr("technicalanalysisclient").attr("get")(text(route), nb::none(), token);
        // What the service told an ended session is no answer of the session under way.
        if (admission->revoked()) {
            result = disabled(client, module);
            return;
        }
        log(client, std::string(kTag) + " -response " + py::safe_str(reply));
        if (!nb::bool_(reply.attr("ok"))) {
            nb::object message = reply.attr("errormessage");
            report(client, std::string(kTag) + " -Error " + py::safe_str(message));
            result = respond(module, false, message, nb::none());
            return;
        }
        nb::object bars, message;  // what the service answered: its bars, or why not
        py::read_reply([&] {
            nb::object body = py::import("json").attr("loads")(reply.attr("data").attr("content"));
            if (nb::bool_(body["success"]))
                bars = bars_of(module, body["data"], r.count);
            else
                message = body["message"];
        });
        // Tests whether a list was made, not its length: empty `data` still gives a valid list and
        // a successful response.
        if (!bars.is_valid()) {
            report(client, std::string(kTag) + " -Error " + py::safe_str(message));
            result = respond(module, false, message, nb::none());
            return;
        }
        result = respond(module, true, text(""), bars);
    });
    // Comes before the failure is reported, so an error met after a logout is answered as not
    // enabled, not as an exception. `admission` is empty if taking it was what failed.
    if (failure && admission && admission->revoked()) return disabled(client, module);
    if (failure) {
        report(client, std::string(kTag) + " -Exception " + failure->text);
        return respond(module, false, text(failure->text), nb::none());
    }
    return result;
}

}  // namespace velmora::engine
