// velmora.quote.stockrecs: the records of the stock quote stream, each built
// from the columns of one package, and the response records of the snapshot
// queries. Numbers convert as the built-in int() and float() convert them;
// the client builds records straight from the decoded frame through the
// row-records table.
#include <array>

#include "modules/velmora/quote/stockrecs/kinds.hpp"
#include "py/row_record.hpp"
#include "py/row_records.hpp"
#include "py/star_import.hpp"

namespace py = velmora::py;
using py::Cell;
using py::Column;
using namespace velmora::stockrecs;

namespace {

// The base data keep every column as sent, whatever the declared type.
constexpr Column kBaseColumns[] = {
    {"stock_code", "str", 0, Cell::text},
    {"product_name", "str", 1, Cell::text},
    {"industry", "str", 2, Cell::text},
    {"security_type", "str", 3, Cell::text},
    {"stock_abnormal_code", "str", 4, Cell::text},
    {"reference_price", "float", 5, Cell::text},
    {"upper_limit_price", "float", 6, Cell::text},
    {"lower_limit_price", "float", 7, Cell::text},
    {"non_10_denomination", "bool", 8, Cell::text},
    {"abnormal_recommendation_note", "str", 9, Cell::text},
    {"special_abnormal_security_note", "str", 10, Cell::text},
    {"day_trading_note", "str", 11, Cell::text},
    {"exempt_short_selling_note", "str", 12, Cell::text},
    {"exempt_borrowing_short_selling_note", "str", 13, Cell::text},
    {"matching_cycle_seconds", "int", 14, Cell::text},
    {"foreign_stock_identifier", "str", 15, Cell::text},
    {"trading_unit", "int", 16, Cell::text},
    {"trading_currency_code", "str", 17, Cell::text},
};

// The over-the-counter base data: a stock type after the abnormal code, and
// no foreign-stock identifier.
constexpr Column kOtcBaseColumns[] = {
    {"stock_code", "str", 0, Cell::text},
    {"product_name", "str", 1, Cell::text},
    {"industry", "str", 2, Cell::text},
    {"security_type", "str", 3, Cell::text},
    {"stock_abnormal_code", "str", 4, Cell::text},
    {"stock_type", "str", 5, Cell::text},
    {"reference_price", "float", 6, Cell::text},
    {"upper_limit_price", "float", 7, Cell::text},
    {"lower_limit_price", "float", 8, Cell::text},
    {"non_10_denomination", "bool", 9, Cell::text},
    {"abnormal_recommendation_note", "str", 10, Cell::text},
    {"special_abnormal_security_note", "str", 11, Cell::text},
    {"day_trading_note", "str", 12, Cell::text},
    {"exempt_short_selling_note", "str", 13, Cell::text},
    {"exempt_borrowing_short_selling_note", "str", 14, Cell::text},
    {"matching_cycle_seconds", "int", 15, Cell::text},
    {"trading_unit", "int", 16, Cell::text},
    {"trading_currency_code", "str", 17, Cell::text},
};

// Last trade, then five bid levels and five ask levels, each a price and its volume.
constexpr Column kTickColumns[] = {
    {"stock_code", "str", 0, Cell::text},
    {"match_time", "str", 1, Cell::text},
    {"limit_up_down_note", "str", 2, Cell::text},
    {"status_note", "str", 3, Cell::text},
    {"cumulative_volume", "int", 4, Cell::integer},
    {"trade_price", "float", 5, Cell::real},
    {"trade_volume", "int", 6, Cell::integer},
    {"best_bid_price_1", "float", 7, Cell::real},
    {"best_bid_volume_1", "int", 8, Cell::integer},
    {"best_bid_price_2", "float", 9, Cell::real},
    {"best_bid_volume_2", "int", 10, Cell::integer},
    {"best_bid_price_3", "float", 11, Cell::real},
    {"best_bid_volume_3", "int", 12, Cell::integer},
    {"best_bid_price_4", "float", 13, Cell::real},
    {"best_bid_volume_4", "int", 14, Cell::integer},
    {"best_bid_price_5", "float", 15, Cell::real},
    {"best_bid_volume_5", "int", 16, Cell::integer},
    {"best_ask_price_1", "float", 17, Cell::real},
    {"best_ask_volume_1", "int", 18, Cell::integer},
    {"best_ask_price_2", "float", 19, Cell::real},
    {"best_ask_volume_2", "int", 20, Cell::integer},
    {"best_ask_price_3", "float", 21, Cell::real},
    {"best_ask_volume_3", "int", 22, Cell::integer},
    {"best_ask_price_4", "float", 23, Cell::real},
    {"best_ask_volume_4", "int", 24, Cell::integer},
    {"best_ask_price_5", "float", 25, Cell::real},
    {"best_ask_volume_5", "int", 26, Cell::integer},
};

constexpr Column kTickOpenCloseColumns[] = {
    {"stock_code", "str", 0, Cell::text},
    {"open_price", "float", 1, Cell::real},
    {"high_price", "float", 2, Cell::real},
    {"low_price", "float", 3, Cell::real},
    {"last_trade_price", "float", 4, Cell::real},
    {"cumulative_volume", "int", 5, Cell::integer},
    {"time", "str", 6, Cell::text},
};

constexpr Column kIndexColumns[] = {
    {"index_code", "str", 0, Cell::text},
    {"index_time", "str", 1, Cell::text},
    {"latest_index", "float", 2, Cell::real},
};

// In module order, which is also the numbering of `Kind`.
const py::RowRecordLayout kQuotes[kKindCount] = {
    {"BaseData", "\n    個股基本資料回覆\n    ", kBaseColumns},
    {"OTCBaseData", "\n   上櫃股票個股基本資料 \n    ", kOtcBaseColumns},
    {"TickData", "\n    個股競價交易即時行情資訊\n    ", kTickColumns},
    {"TickDataOpenClose", "\n    個股競價交易開(收)盤價資料\n    ", kTickOpenCloseColumns},
    {"IndexData", "\n    指數資料\n    ", kIndexColumns},
};

struct ResponseRow {
    const char* name;
    const char* doc;
    Kind data;
};

// In module order.
constexpr ResponseRow kResponses[] = {
    {"BaseDataResponse", "\n    查詢個股基本資料回覆物件\n    ", kBase},
    {"TickDataResponse", "\n    查詢個股競價交易即時行情資訊回覆物件\n    ", kTick},
    {"TickDataOpenCloseResponse", "\n    查詢個股競價交易開(收)盤價資料回覆物件\n    ", kTickOpenClose},
    {"IndexDataResponse", "\n    查詢指數回覆物件\n    ", kIndex},
    {"OTCBaseDataResponse", "\n    查詢上櫃股票個股基本資料回覆物件\n    ", kOtcBase},
};

// Lives as long as the process: the client holds views into it.
py::RowRecordModule& records = *new py::RowRecordModule;

}  // namespace

NB_MODULE(stockrecs, m) {
    m.doc() = "現貨行情物件";
    py::star_import(m, "velmora.core.common");
    m.attr("dataclass") = py::import("dataclasses").attr("dataclass");
    records.bind(m, py::Converters::builtins);
    for (size_t k = 0; k < kKindCount; ++k) records.define(k, kQuotes[k], true);
    for (const ResponseRow& r : kResponses) {
        const py::Field fields[] = {{"ok", "bool"}, {"error", "str"}, {"data", kQuotes[r.data].name}};
        py::RecordType::define(m, {r.name, r.doc, fields});
    }
    py::export_row_records(m, &records);
}
