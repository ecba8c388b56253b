// velmora.quote.homerecs: the records of the domestic futures and options
// quote stream. Tick records are built from one row (the fields of one
// package); the client builds them straight from frame bytes through the
// row-records table while the module's `Common` is the one it imported.
#include <array>

#include "modules/velmora/quote/homerecs/kinds.hpp"
#include "py/bar_records.hpp"
#include "py/errors.hpp"
#include "py/row_record.hpp"
#include "py/row_records.hpp"
#include "py/star_import.hpp"

namespace py = velmora::py;
using py::Cell;
using py::Column;
using namespace velmora::homerecs;

namespace {

constexpr Column kTradeColumns[] = {
    {"commodityid", "str", 0, Cell::text},
    {"infotime", "str", 1, Cell::text},
    {"matchprice", "float", 2, Cell::real},
    {"matchquantity", "int", 3, Cell::integer},
    {"matchtotalqty", "int", 4, Cell::integer},
    {"matchbuycnt", "int", 5, Cell::integer},
    {"matchsellcnt", "int", 6, Cell::integer},
    {"matchtime", "str", 7, Cell::text},
    {"matchpricedata", "List[float]", -1, Cell::computed},
    {"matchqtydata", "List[int]", -1, Cell::computed},
};

// The pre-open trade is the trade without its detail lists.
constexpr std::span<const Column> kBeforeTradeColumns{kTradeColumns, 8};

constexpr Column kHighLowColumns[] = {
    {"commodityid", "str", 0, Cell::text},
    {"showtime", "str", 1, Cell::text},
    {"dayhighprice", "float", 2, Cell::real},
    {"daylowprice", "float", 3, Cell::real},
};

constexpr Column kIndexColumns[] = {
    {"index_kind", "str", 0, Cell::text},
    {"index_time", "str", 1, Cell::text},
    {"index_value", "float", 2, Cell::real},
};

// Five bid levels then five offer levels, each a (price, quantity) pair.
constexpr Column kBookColumns[] = {
    {"commodityid", "str", 0, Cell::text}, {"bp1", "float", 1, Cell::real},
    {"bp2", "float", 3, Cell::real},       {"bp3", "float", 5, Cell::real},
    {"bp4", "float", 7, Cell::real},       {"bp5", "float", 9, Cell::real},
    {"bq1", "int", 2, Cell::integer},      {"bq2", "int", 4, Cell::integer},
    {"bq3", "int", 6, Cell::integer},      {"bq4", "int", 8, Cell::integer},
    {"bq5", "int", 10, Cell::integer},     {"sp1", "float", 11, Cell::real},
    {"sp2", "float", 13, Cell::real},      {"sp3", "float", 15, Cell::real},
    {"sp4", "float", 17, Cell::real},      {"sp5", "float", 19, Cell::real},
    {"sq1", "int", 12, Cell::integer},     {"sq2", "int", 14, Cell::integer},
    {"sq3", "int", 16, Cell::integer},     {"sq4", "int", 18, Cell::integer},
    {"sq5", "int", 20, Cell::integer},
};

constexpr Column kOpenColumns[] = {
    {"commodityid", "str", 0, Cell::text},
    {"opentime", "str", 1, Cell::text},
    {"openprice", "float", 2, Cell::real},
    {"openquantity", "int", 3, Cell::integer},
};

constexpr Column kSettleColumns[] = {
    {"commodityid", "str", 0, Cell::text},
    {"period_high_price", "float", 1, Cell::real},
    {"period_low_price", "float", 2, Cell::real},
    {"daily_high_price", "float", 3, Cell::real},
    {"daily_low_price", "float", 4, Cell::real},
    {"open_price", "float", 5, Cell::real},
    {"last_bid_price", "float", 6, Cell::real},
    {"last_ask_price", "float", 7, Cell::real},
    {"close_price", "float", 8, Cell::real},
    {"total_bid_orders", "int", 9, Cell::integer},
    {"total_bid_volume", "int", 10, Cell::integer},
    {"total_ask_orders", "int", 11, Cell::integer},
    {"total_ask_volume", "int", 12, Cell::integer},
    {"total_trades", "int", 13, Cell::integer},
    {"total_trade_volume", "int", 14, Cell::integer},
    {"merged_bid_orders", "int", 15, Cell::integer},
    {"merged_bid_volume", "int", 16, Cell::integer},
    {"merged_ask_orders", "int", 17, Cell::integer},
    {"merged_ask_volume", "int", 18, Cell::integer},
    {"merged_volume", "int", 19, Cell::integer},
    {"settlement_price", "float", 20, Cell::real},
    {"open_interest", "int", 21, Cell::integer},
    {"block_trade_volume", "int", 22, Cell::integer},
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
    py::RowRecordLayout row;
    const char* response;
    const char* response_doc;
};

// In module order, which is also the numbering of `TickRecord`.
const TickRow kTicks[kTickRecordCount] = {
    {{"DTickDataTrade", "成交價揭示", kTradeColumns, finish_trade},
     "DTickDataTradeResponse",
     "\n    成交價量查詢回覆物件\n    "},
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
    const py::Field fields[] = {{"ok", "bool"}, {"error", "str"}, {"data", tick.row.name}};
    py::RecordType::define(records.module(), {tick.response, tick.response_doc, fields});
}

}  // namespace

NB_MODULE(homerecs, m) {
    m.doc() = "內期行情物件";
    m.attr("List") = py::import("typing").attr("List");
    py::star_import(m, "velmora.core.common");
    m.attr("dataclass") = py::import("dataclasses").attr("dataclass");
    records.bind(m);

    for (size_t k = 0; k < kTickRecordCount; ++k) records.define(k, kTicks[k].row);
    for (TickRecord k : kResponseOrder) define_response(k);

    py::define_bar_records(m);

    nb::object globals = nb::borrow(PyModule_GetDict(m.ptr()));
    for (auto [name, value] : nb::borrow<nb::dict>(globals))
        if (nb::hasattr(value, "__dataclass_fields__") &&
            nb::str(value.attr("__module__")).equal(m.attr("__name__")))
            py::evaluate_annotations(value, globals);

    py::export_row_records(m, &records);
}
