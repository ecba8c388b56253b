// velmora.quote.homerecs: the records of the domestic futures and options
// quote stream. Tick records are built from one row (the fields of one
// package); the client builds them straight from frame bytes through the
// row-records table while the module's `Common` is the one it imported.
#include <array>

#include "modules/velmora/quote/homerecs/kinds.hpp"
#include "py/bar_records.hpp"
#include "py/errors.hpp"
#include "py/row_records.hpp"
#include "py/star_import.hpp"

namespace py = velmora::py;
using py::Column;
using namespace velmora::homerecs;

namespace {

using enum py::Kind;

constexpr Column kTradeColumns[] = {
    {"commodityid", text},
    {"infotime", text},
    {"matchprice", real},
    {"matchquantity", integer},
    {"matchtotalqty", integer},
    {"matchbuycnt", integer},
    {"matchsellcnt", integer},
    {"matchtime", text},
    py::computed("matchpricedata", real_list),
    py::computed("matchqtydata", integer_list),
};

// The pre-open trade is the trade without its detail lists.
constexpr std::span<const Column> kBeforeTradeColumns{kTradeColumns, 8};

constexpr Column kHighLowColumns[] = {
    {"commodityid", text},
    {"showtime", text},
    {"dayhighprice", real},
    {"daylowprice", real},
};

constexpr Column kIndexColumns[] = {
    {"index_kind", text},
    {"index_time", text},
    {"index_value", real},
};

// The row holds five bid levels then five offer levels, each a (price,
// quantity) pair; the record lists the prices of a side before its quantities.
constexpr Column kBookColumns[] = {
    {"commodityid", text, 0}, {"bp1", real, 1},     {"bp2", real, 3},     {"bp3", real, 5},
    {"bp4", real, 7},         {"bp5", real, 9},     {"bq1", integer, 2},  {"bq2", integer, 4},
    {"bq3", integer, 6},      {"bq4", integer, 8},  {"bq5", integer, 10}, {"sp1", real, 11},
    {"sp2", real, 13},        {"sp3", real, 15},    {"sp4", real, 17},    {"sp5", real, 19},
    {"sq1", integer, 12},     {"sq2", integer, 14}, {"sq3", integer, 16}, {"sq4", integer, 18},
    {"sq5", integer, 20},
};

constexpr Column kOpenColumns[] = {
    {"commodityid", text},
    {"opentime", text},
    {"openprice", real},
    {"openquantity", integer},
};

constexpr Column kSettleColumns[] = {
    {"commodityid", text},          {"period_high_price", real},     {"period_low_price", real},
    {"daily_high_price", real},     {"daily_low_price", real},       {"open_price", real},
    {"last_bid_price", real},       {"last_ask_price", real},        {"close_price", real},
    {"total_bid_orders", integer},  {"total_bid_volume", integer},   {"total_ask_orders", integer},
    {"total_ask_volume", integer},  {"total_trades", integer},       {"total_trade_volume", integer},
    {"merged_bid_orders", integer}, {"merged_bid_volume", integer},  {"merged_ask_orders", integer},
    {"merged_ask_volume", integer}, {"merged_volume", integer},      {"settlement_price", real},
    {"open_interest", integer},     {"block_trade_volume", integer},
};

// Detail trades: position 9 counts the (price, quantity) pairs that follow
// from position 10; rows of 11 fields or fewer carry none.
constexpr size_t kPriceList = py::column_index(kTradeColumns, "matchpricedata");
constexpr size_t kQuantityList = py::column_index(kTradeColumns, "matchqtydata");

void finish_trade(const py::RowRecordType& type, nb::handle self, const py::RowReader& row) {
    nb::list prices, quantities;
    type.set(self, kPriceList, prices);
    type.set(self, kQuantityList, quantities);
    if (row.size() <= 11) return;
    nb::object count = row.integer(9);
    // `count > 0`, then range(count): a count that is no integer raises there.
    int positive = py::status(PyObject_RichCompareBool(count.ptr(), nb::int_(0).ptr(), Py_GT));
    if (!positive) return;
    long long pairs =
        py::checked_result(PyLong_AsLongLong(py::owned(PyNumber_Index(count.ptr())).ptr()), -1LL);
    for (long long i = 0; i < pairs; ++i) {
        size_t price_at = 10 + 2 * (size_t)i;
        prices.append(row.real(price_at));
        if (price_at + 1 < row.size()) quantities.append(row.integer(price_at + 1));
    }
}

struct TickRow {
    py::ColumnLayout record;
    const char* response;
    const char* response_doc;
    py::FinishRow finish = nullptr;
};

// In module order, which is also the numbering of `TickRecord`.
const TickRow kTicks[kTickRecordCount] = {
    {{"DTickDataTrade", "成交價揭示", kTradeColumns},
     "DTickDataTradeResponse",
     "\n    成交價量查詢回覆物件\n    ",
     finish_trade},
    {{"DTickDataHighLow", "最高最低價揭示", kHighLowColumns},
     "DTickDataHighLowResponse",
     "\n    最高最低價查詢回覆物件\n    "},
    {{"DTickDataBeforeTrade", "盤前揭示成交價揭示", kBeforeTradeColumns},
     "DTickDataBeforeTradeResponse",
     "\n    試撮成交價量查詢回覆物件\n    "},
    {{"DIndexData", "現貨價", kIndexColumns}, "DIndexDataResponse", "\n    現貨價格查詢回覆物件\n    "},
    {{"DTickDataBidOffer", "委託簿揭示", kBookColumns},
     "DTickDataBidOfferResponse",
     "\n    最佳買賣價查詢回覆物件\n    "},
    {{"DTickDataBeforeBidOffer", "盤前委託簿揭示", kBookColumns},
     "DTickDataBeforeBidOfferResponse",
     "\n    試撮最佳買賣價查詢回覆物件\n    "},
    {{"DTickDataOpen", "開盤價揭示", kOpenColumns},
     "DTickDataOpenResponse",
     "\n    開盤價查詢回覆物件\n    "},
    {{"DTickDataSettle", "\n    收盤行情資料訊息含結算價及未平倉合約數\n    ", kSettleColumns},
     "DTickDataSettleResponse",
     "\n    收盤行情資料訊息含結算價及未平倉合約數回覆物件\n    "},
};

// The order in which the module defines its response records.
constexpr TickRecord kResponseOrder[] = {kSettle, kTrade, kBeforeTrade, kHighLow,
                                         kOpen,   kIndex, kBidOffer,    kBeforeBidOffer};

// Lives as long as the process: the client holds views into it.
py::RowRecordModule& records = *new py::RowRecordModule;

void define_response(TickRecord kind) {
    const TickRow& tick = kTicks[kind];
    py::define_response(records.module(), {tick.response, tick.response_doc, tick.record.name});
}

}  // namespace

NB_MODULE(homerecs, m) {
    m.doc() = "內期行情物件";
    m.attr("List") = py::import("typing").attr("List");
    py::star_import(m, "velmora.core.common");
    m.attr("dataclass") = py::import("dataclasses").attr("dataclass");
    records.bind(m);

    for (size_t k = 0; k < kTickRecordCount; ++k) records.define(k, kTicks[k].record, kTicks[k].finish);
    for (TickRecord k : kResponseOrder) define_response(k);

    py::define_bar_records(m);

    py::evaluate_annotations(m);

    py::export_row_records(m, &records);
}
