// velmora.quote.stockrecs: the records of the stock quote stream, each built
// from the columns of one package, and the response records of the snapshot
// queries. Numbers convert as the built-in int() and float() convert them;
// the client builds records straight from the decoded frame through the
// row-records table.
#include <array>

#include "modules/velmora/quote/stockrecs/kinds.hpp"
#include "py/row_records.hpp"
#include "py/star_import.hpp"

namespace py = velmora::py;
using py::Column;
using namespace velmora::stockrecs;

namespace {

using enum py::Kind;

// The base data keep every column as sent, whatever the declared type. Both
// markets send the same columns, in runs the over-the-counter data arrange
// differently: a stock type after the abnormal code, and no foreign-stock
// identifier.
constexpr std::array<Column, 5> kBaseNames = {{
    {"stock_code", text},
    {"product_name", text},
    {"industry", text},
    {"security_type", text},
    {"stock_abnormal_code", text},
}};
constexpr std::array<Column, 10> kBaseTerms = {{
    py::as_sent("reference_price", real),
    py::as_sent("upper_limit_price", real),
    py::as_sent("lower_limit_price", real),
    py::as_sent("non_10_denomination", flag),
    {"abnormal_recommendation_note", text},
    {"special_abnormal_security_note", text},
    {"day_trading_note", text},
    {"exempt_short_selling_note", text},
    {"exempt_borrowing_short_selling_note", text},
    py::as_sent("matching_cycle_seconds", integer),
}};
constexpr std::array<Column, 2> kBaseTrading = {{
    py::as_sent("trading_unit", integer),
    {"trading_currency_code", text},
}};
constexpr std::array<Column, 1> kForeignIdentifier = {{{"foreign_stock_identifier", text}}};
constexpr std::array<Column, 1> kStockType = {{{"stock_type", text}}};

constexpr auto kBaseColumns = py::concat(kBaseNames, kBaseTerms, kForeignIdentifier, kBaseTrading);
constexpr auto kOtcBaseColumns = py::concat(kBaseNames, kStockType, kBaseTerms, kBaseTrading);

// Last trade, then five bid levels and five ask levels, each a price and its volume.
constexpr Column kTickColumns[] = {
    {"stock_code", text},           {"match_time", text},           {"limit_up_down_note", text},
    {"status_note", text},          {"cumulative_volume", integer}, {"trade_price", real},
    {"trade_volume", integer},      {"best_bid_price_1", real},     {"best_bid_volume_1", integer},
    {"best_bid_price_2", real},     {"best_bid_volume_2", integer}, {"best_bid_price_3", real},
    {"best_bid_volume_3", integer}, {"best_bid_price_4", real},     {"best_bid_volume_4", integer},
    {"best_bid_price_5", real},     {"best_bid_volume_5", integer}, {"best_ask_price_1", real},
    {"best_ask_volume_1", integer}, {"best_ask_price_2", real},     {"best_ask_volume_2", integer},
    {"best_ask_price_3", real},     {"best_ask_volume_3", integer}, {"best_ask_price_4", real},
    {"best_ask_volume_4", integer}, {"best_ask_price_5", real},     {"best_ask_volume_5", integer},
};

constexpr Column kTickOpenCloseColumns[] = {
    {"stock_code", text},       {"open_price", real},           {"high_price", real}, {"low_price", real},
    {"last_trade_price", real}, {"cumulative_volume", integer}, {"time", text},
};

constexpr Column kIndexColumns[] = {
    {"index_code", text},
    {"index_time", text},
    {"latest_index", real},
};

// In module order, which is also the numbering of `Kind`.
const py::ColumnLayout kQuotes[kKindCount] = {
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
    for (size_t k = 0; k < kKindCount; ++k) records.define(k, kQuotes[k], nullptr, /*data_annotated=*/true);
    for (const ResponseRow& r : kResponses) py::define_response(m, {r.name, r.doc, kQuotes[r.data].name});
    py::export_row_records(m, &records);
}
