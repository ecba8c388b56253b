// velmora.account.homerecs: the records of the domestic account book, each
// built from one row of the account service's reply.
#include "engine/account_query_rows.hpp"

namespace engine = velmora::engine;
namespace py = velmora::py;

namespace {

using py::Column;
using enum py::Kind;

// Lays out the domestic account records as data: one column table per record, giving each column's
// name and the kind of value it holds. Two further tables tie the columns to Python class names
// and declare what each response carries. Module start passes both to one engine call that defines
// the classes. The book module names these classes in plain strings, so names have to agree on
// both sides. Account numbers, dates and times are text, which keeps leading zeros such as those
// of "0012".
constexpr Column kMargin[] = {
    {"total_count", integer},
    {"current_count", integer},
    {"network_id", text},
    {"company", text},
    {"actno", text},
    {"account_date", text},
    {"currency", text},
    {"exrate", real},
    {"lctdab", real},
    {"ltdab", real},
    {"dwamt", real},
    {"osprtlos", real},
    {"prtlos", real},
    {"optosprtlos", real},
    {"optprtlos", real},
    {"tpremium", real},
    {"orignfee", real},
    {"ctaxamt", real},
    {"ordpremium", real},
    {"ctdab", real},
    {"ordiamt", real},
    {"iamt", real},
    {"mamt", real},
    {"ordcexcess", real},
    {"bpremium", real},
    {"spremium", real},
    {"optequity", real},
    {"inirate", real},
    {"matrate", real},
    {"liquidation_ratio", real},
    {"twdoptequity", real},
    {"twdinirate", real},
    {"twdordexcess", real},
    {"securities_payment_amount", real},
    {"tmp1prices", real},
    {"optrate", real},
    {"update_date", text},
    {"update_time", text},
    {"securities_valuation", real},
    {"excerciseprice", real},
    {"transaction_total_quota", real},
    {"excess_margin", real},
    {"data_source_type", text},
    {"night_session_closing_ctdab", real},
    {"night_session_optrate", real},
    {"night_session_optequity", real},
    {"night_session_iamt", real},
    {"night_session_mamt", real},
};

// Quantities are integers, while average costs, margins and spread points are real. Names such as
// buyer_IAMT and reference_realPrice mix upper and lower case, and Python tells the two apart, so
// the spelling has to be kept as it stands.
constexpr Column kPosition[] = {
    {"total_count", integer},
    {"current_count", integer},
    {"network_id", text},
    {"company", text},
    {"actno", text},
    {"currency", text},
    {"product", text},
    {"month", text},
    {"call_put", text},
    {"strike_price", real},
    {"ot_qty_b", integer},
    {"ot_qty_s", integer},
    {"noworder_qty_b", integer},
    {"noworder_qty_s", integer},
    {"nowmatch_qty_b", integer},
    {"nowmatch_qty_s", integer},
    {"today_close_position", integer},
    {"current_buy_open_position", integer},
    {"current_sell_open_position", integer},
    {"combined_buy_balance", integer},
    {"combined_sell_balance", integer},
    {"open_buy_position_average_cost", real},
    {"open_sell_position_average_cost", real},
    {"buyer_IAMT", real},
    {"seller_IAMT", real},
    {"buyer_MAMT", real},
    {"seller_MAMT", real},
    {"product_base_number", real},
    {"reference_realPrice", real},
    {"close_position_pnl", real},
    {"product_name", text},
    {"buy_spread_points", real},
    {"sell_spread_points", real},
    {"floating_pnl", real},
    {"data_source_type", text},
    {"productkind", text},
    {"productid", text},
};

// One row describes up to two legs. The leg1 and leg2 blocks have the same six columns in the same
// order, but leg1_productid and leg2_productid stand apart, after product_name. Besides the two
// leading counts, totalotqty is the only integer.
constexpr Column kUnliquidation[] = {
    {"total_count", integer},
    {"current_count", integer},
    {"network_id", text},
    {"company", text},
    {"actno", text},
    {"productid", text},
    {"bs", text},
    {"totalotqty", integer},
    {"avgmatchprice", real},
    {"realprice", real},
    {"reftotalpl", real},
    {"ctaxamt", real},
    {"commission_fee", real},
    {"net_profit_loss", real},
    {"leg1_product_category", text},
    {"leg1_product_date", text},
    {"leg1_strike_price", real},
    {"leg1_call_put", text},
    {"leg1_buy_sell", text},
    {"leg1_average_price", real},
    {"leg2_product_category", text},
    {"leg2_product_date", text},
    {"leg2_strike_price", real},
    {"leg2_call_put", text},
    {"leg2_buy_sell", text},
    {"leg2_average_price", real},
    {"product_name", text},
    {"leg1_productid", text},
    {"leg2_productid", text},
    {"multiname", text},
    {"data_source_type", text},
};

// Three records against four responses: Response has no entry here because the calls that use it
// name no record.
constexpr py::ColumnLayout kRecords[] = {
    {"DMargin", "內期保證金物件", kMargin},
    {"DPosition", "內期即時部位物件", kPosition},
    {"DUnliquidation", "內期未平倉彙總物件", kUnliquidation},
};

// The third text is the Python type of the data. The margin response holds one record and the next
// two hold lists, matching the outcomes set in homebook's queries.
constexpr py::ResponseLayout kResponses[] = {
    {"DMarginResponse", "內期保證金查詢回覆物件", "Optional[DMargin]"},
    {"DPositionResponse", "內期即時部位查詢回覆物件", "Optional[List[DPosition]]"},
    {"DUnliquidationResponse", "內期未平倉彙總查詢回覆物件", "Optional[List[DUnliquidation]]"},
    // The combination and net requests set `data` only when they fail on an error.
    {"Response", "申請結果回覆物件", "object", py::ResponseLayout::data_none},
};

}  // namespace

NB_MODULE(homerecs, m) {
    m.doc() = "內期帳務物件";
    engine::define_account_records(m, kRecords, kResponses);
}
