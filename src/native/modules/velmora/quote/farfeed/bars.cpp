// History bars of FarFeed over the chart service ("/Bar_fmarket").
#include <string>

#include "engine/history_bars.hpp"
#include "engine/service_client.hpp"
#include "modules/velmora/quote/farfeed/feed.hpp"
#include "py/guard.hpp"

namespace velmora::farfeed {

namespace {

// Fixes each text argument once, then derives from it the log line, the product id and the list of
// texts to check, and leaves the query itself to the engine. For the documented example the id is
// "CMX|GC|202508|F|". The dates go on exactly as they were given.
nb::object get_history_bardata(nb::handle self, nb::handle given_interval, nb::handle startdate,
                               nb::handle enddate, nb::handle given_productkind, nb::handle given_exchange,
                               nb::handle given_symbol, nb::handle given_ym, nb::handle given_cp,
                               nb::handle given_strike, nb::handle given_count) {
    using py::safe_str;
    // From here on only these converted objects are used, so the log line, the check and the
    // request agree on the same values.
    nb::object interval = py::text_as_given(given_interval),
               productkind = py::text_as_given(given_productkind), count = py::count_as_given(given_count);
    // Owns its five objects; the handles on the next line merely borrow from it, so it has to stay
    // in scope until the engine call returns.
    OwnContract contract({given_exchange, given_symbol, given_ym, given_cp, given_strike});
    nb::handle exchange = contract.exchange, symbol = contract.symbol, ym = contract.ym, cp = contract.cp,
               strike = contract.strike;
    // Made before the texts are checked, so arguments of a wrong kind reach it as well; safe_str
    // is applied to each for that reason.
    std::string begin = "get_history_bardata -begin interval:" + safe_str(interval) +
                        ", startdate:" + safe_str(startdate) + ", enddate:" + safe_str(enddate) +
                        ", productkind:" + safe_str(productkind) + ", exchange:" + safe_str(exchange) +
                        ", symbol:" + safe_str(symbol) + ", ym:" + safe_str(ym) + ", cp:" + safe_str(cp) +
                        ", strike:" + safe_str(strike) + " count:" + safe_str(count);
    // The contract as the chart service names it; an empty strike leaves a trailing "|".
    nb::str productid = engine::text(safe_str(exchange) + "|" + safe_str(symbol) + "|" + safe_str(ym) + "|" +
                                     safe_str(cp) + "|" + safe_str(strike));
    // The order is fixed by contract_texts: exchange, symbol, ym, cp, strike.
    std::array<py::TextArgument, 5> parts = contract_texts(contract);
    // Lists only the arguments that must be text, interval and productkind ahead of the contract;
    // count and the two dates are not among them.
    const py::TextArgument texts[] = {{"interval", interval},
                                      {"productkind", productkind},
                                      parts[0],
                                      parts[1],
                                      parts[2],
                                      parts[3],
                                      parts[4]};
    // The braces refer to locals of this function, which live until the call has returned its
    // response.
    return engine::run_history_bars(self, module(), begin,
                                    {interval, startdate, enddate, productkind, productid, count, texts});
}

constexpr const char* kDoc =
    " 查詢歷史K線資料 \n\n##### Parameters\n\n| Name | Type | Description |\n|---|---|---|\n"
    "| interval | str | D:日K、1K:分K |\n"
    "| startdate | datetime | 起始日期 (格式: datetime(YYYY, MM, DD, HH, mm ,ss)) |\n"
    "| enddate | datetime | 結束日期 (格式: datetime(YYYY, MM, DD, HH, mm ,ss)) |\n"
    "| productkind | str | 商品種類 1:期貨 2:選擇權 4:期貨價差 |\n| exchange | str | 交易所代號 |\n"
    "| symbol | str | 商品代號 |\n| ym | str | 年月 (格式: YYYYMM) |\n"
    "| cp | str | 選擇權類型 (F: 期貨, C: 選擇權Call, P: 選擇權Put) |\n| strike | str | 履約價(選擇權用) |\n"
    "| count | int | 取得K線數量 |\n\n##### Returns BarDataResponse\n\n| Type | Description |\n|---|---|\n"
    "| ok | 是否成功 |\n| error | 錯誤訊息 |\n| data | List[BarData] |\n\n##### 範例\n\n```python\n"
    "velmora.farfeed.get_history_bardata(\"1K\", datetime(2025, 6, 10, 9, 0, 0), datetime(2025, 6, 10, 10, "
    "0, 0),\n"
    "                                    \"1\", \"CMX\", \"GC\", \"202508\", \"F\", \"\", 10)\n```\n";

}  // namespace

// Called from NB_MODULE once the class exists.
void def_history_bars(engine::ClientClass<FarFeed>& cls) {
    // The nb::arg names must follow the parameter order of the function. Here cp comes before
    // strike, while the snapshot queries take strike before cp; all are plain handles, so a mix-up
    // would compile.
    cls.def("get_history_bardata", &get_history_bardata, nb::arg("interval"), nb::arg("startdate"),
            nb::arg("enddate"), nb::arg("productkind"), nb::arg("exchange"), nb::arg("symbol"), nb::arg("ym"),
            nb::arg("cp"), nb::arg("strike"), nb::arg("count"), kDoc,
            py::Annotated{{"return", "BarDataResponse"}});
}

}  // namespace velmora::farfeed
