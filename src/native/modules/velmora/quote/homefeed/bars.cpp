// History bars of HomeFeed over the chart service.
#include <string>

#include "engine/history_bars.hpp"
#include "modules/velmora/quote/homefeed/feed.hpp"
#include "py/guard.hpp"

namespace velmora::homefeed {

namespace {

// Converts the arguments, composes the opening log text and hands both to the shared history
// query, which makes the BarDataResponse.
nb::object get_history_bardata(nb::handle self, nb::handle given_interval, nb::handle startdate,
                               nb::handle enddate, nb::handle given_productkind, nb::handle given_productid,
                               nb::handle given_count) {
    // Converted before anything else, so the log text, the text checks and the query all see the
    // same values. The two dates pass through as they came.
    nb::object interval = py::text_as_given(given_interval),
               productkind = py::text_as_given(given_productkind),
               productid = py::text_as_given(given_productid), count = py::count_as_given(given_count);
    std::string begin = "get_history_bardata -begin interval:" + py::safe_str(interval) +
                        ", startdate:" + py::safe_str(startdate) + ", enddate:" + py::safe_str(enddate) +
                        ", productkind:" + py::safe_str(productkind) +
                        ", productid:" + py::safe_str(productid) + ", count:" + py::safe_str(count);
    // Pairs each text argument with its Python name. The array is local, so run_history_bars may
    // use it only during the call.
    const py::TextArgument texts[] = {
        {"interval", interval}, {"productkind", productkind}, {"productid", productid}};
    // The initializer is positional: the six values must stay in this order, with the text
    // arguments last.
    return engine::run_history_bars(self, module(), begin,
                                    {interval, startdate, enddate, productkind, productid, count, texts});
}

}  // namespace

// Registers a plain function pointer, so unlike the getters it depends on no table row staying
// alive.
void def_history_bars(engine::ClientClass<HomeFeed>& cls) {
    cls.def("get_history_bardata", &get_history_bardata, nb::arg("interval"), nb::arg("startdate"),
            nb::arg("enddate"), nb::arg("productkind"), nb::arg("productid"), nb::arg("count"),
            "## 查詢歷史K線\n\n| 參數 | 說明 |\n|---|---|\n| interval | \"D\" 日K，其他為分K (如 \"1K\") |\n"
            "| startdate | 起始時間 (datetime) |\n| enddate | 結束時間 (datetime) |\n"
            "| productkind | 商品類別 (1 期貨、2 選擇權、4 價差) |\n| productid | 商品代碼 |\n"
            "| count | 筆數，最多 100 |\n\n回傳 BarDataResponse，data 為 BarData 清單。");
}

}  // namespace velmora::homefeed
