// History bars of HomeFeed over the chart service.
#include <optional>
#include <string>

#include "engine/service_client.hpp"
#include "modules/velmora/quote/homefeed/feed.hpp"
#include "py/guard.hpp"

namespace velmora::homefeed {

namespace {

constexpr const char* kTag = "get_history_bardata";

nb::object respond(bool ok, nb::handle error, nb::handle data) {
    return module().attr("BarDataResponse")(nb::arg("ok") = ok, nb::arg("error") = error,
                                            nb::arg("data") = data);
}

// The argument checks, in order; the refusal text of the first that fails.
std::optional<const char*> refusal(nb::handle interval, nb::handle start, nb::handle end, nb::handle count) {
    nb::str count_text = nb::str(count);
    if (!nb::cast<bool>(count_text.attr("isdecimal")())) return "查詢筆數請輸入數字";
    int too_many = PyObject_RichCompareBool(nb::int_(count_text).ptr(), nb::int_(100).ptr(), Py_GT);
    if (too_many < 0) throw nb::python_error();
    if (too_many) return "查詢不可超過100筆";
    nb::object span = nb::steal(PyNumber_Subtract(end.ptr(), start.ptr()));
    if (!span.is_valid()) throw nb::python_error();
    if (interval.equal(nb::str("D"))) {
        if (nb::cast<long long>(span.attr("days")) > 100) return "查詢日K時指定的日期範圍超過100天";
    } else if (nb::cast<double>(span.attr("total_seconds")()) / 60 > 100) {
        return "查詢分K時指定的日期範圍超過100分鐘";
    }
    return std::nullopt;
}

std::string epoch_seconds(nb::handle moment) {
    nb::object utc = moment.attr("astimezone")(module().attr("timezone").attr("utc"));
    return py::safe_str(nb::int_(utc.attr("timestamp")()));
}

// A value of the query string, percent-encoded so that it stays one value.
std::string encoded(nb::handle value) {
    engine::refuse_separator(value);
    return py::safe_str(py::url_quote(value));
}

nb::object bars_of(nb::handle rows, nb::handle count) {
    static constexpr const char* kTexts[] = {"productId", "productkind", "date", "time"};
    static constexpr const char* kPrices[] = {"open", "high", "low", "close"};
    nb::handle bar_class = module().attr("BarData");
    nb::object as_float = py::import("builtins").attr("float");
    nb::object as_int = py::import("builtins").attr("int");
    long long limit = nb::cast<long long>(nb::int_(nb::str(count)));
    nb::list bars;
    long long counter = 0;
    for (nb::handle row : rows) {
        nb::object bar = bar_class();
        for (const char* key : kTexts) nb::setattr(bar, key, row[key]);
        for (const char* key : kPrices) nb::setattr(bar, key, as_float(row[key]));
        nb::setattr(bar, "volume", as_int(row["volume"]));
        bars.append(bar);
        if (++counter >= limit) break;
    }
    return bars;
}

nb::object get_history_bardata(nb::handle self, nb::handle interval, nb::handle startdate, nb::handle enddate,
                               nb::handle productkind, nb::handle productid, nb::handle count) {
    nb::object result;
    auto failure = py::guard([&] {
        if (auto refused = engine::refuse_disabled(self, module())) {
            result = respond(false, *refused, nb::none());
            return;
        }
        engine::log(self, std::string(kTag) + " -begin interval:" + py::safe_str(interval) + ", startdate:" +
                              py::safe_str(startdate) + ", enddate:" + py::safe_str(enddate) +
                              ", productkind:" + py::safe_str(productkind) +
                              ", productid:" + py::safe_str(productid) + ", count:" + py::safe_str(count));
        if (auto refused = refusal(interval, startdate, enddate, count)) {
            nb::str msg = engine::text(*refused);
            engine::notify(self, msg);
            result = respond(false, msg, nb::none());
            return;
        }
        std::string route = "?interval=" + encoded(interval) + "&fdate=&ftime=" + epoch_seconds(startdate) +
                            "&date=&time=" + epoch_seconds(enddate) + "&productkind=" + encoded(productkind) +
                            "&productid=" + encoded(productid) + "&count=" + encoded(count);
        nb::object token = self.attr("_usersettings").attr("technical_analysis_token");
        nb::object reply =
            self.attr("technicalanalysisclient").attr("get")(engine::text(route), nb::none(), token);
        engine::log(self, std::string(kTag) + " -response " + py::safe_str(reply));
        if (!nb::bool_(reply.attr("ok"))) {
            nb::object message = reply.attr("errormessage");
            engine::report(self, std::string(kTag) + " -Error " + py::safe_str(message));
            result = respond(false, message, nb::none());
            return;
        }
        nb::object body = py::import("json").attr("loads")(reply.attr("data").attr("content"));
        if (!nb::bool_(body["success"])) {
            nb::object message = body["message"];
            engine::report(self, std::string(kTag) + " -Error " + py::safe_str(message));
            result = respond(false, message, nb::none());
            return;
        }
        result = respond(true, engine::text(""), bars_of(body["data"], count));
    });
    if (failure) {
        engine::report(self, std::string(kTag) + " -Exception " + failure->text);
        return respond(false, engine::text(failure->text), nb::none());
    }
    return result;
}

}  // namespace

void def_history_bars(engine::ClientClass<HomeFeed>& cls) {
    cls.def("get_history_bardata", &get_history_bardata, nb::arg("interval"), nb::arg("startdate"),
            nb::arg("enddate"), nb::arg("productkind"), nb::arg("productid"), nb::arg("count"),
            "## 查詢歷史K線\n\n| 參數 | 說明 |\n|---|---|\n| interval | \"D\" 日K，其他為分K (如 \"1K\") |\n"
            "| startdate | 起始時間 (datetime) |\n| enddate | 結束時間 (datetime) |\n"
            "| productkind | 商品類別 (1 期貨、2 選擇權、4 價差) |\n| productid | 商品代碼 |\n"
            "| count | 筆數，最多 100 |\n\n回傳 BarDataResponse，data 為 BarData 清單。");
}

}  // namespace velmora::homefeed
