// velmora.account.homerecs: the records of the domestic account book, each
// built from one row of the account service's reply.
#include "engine/account_query_rows.hpp"

namespace engine = velmora::engine;

namespace {

using engine::TagValue;
constexpr TagValue T = TagValue::text, F = TagValue::real, I = TagValue::integer;

constexpr engine::TagField kMargin[] = {
    {"total_count", I},
    {"current_count", I},
    {"network_id", T},
    {"company", T},
    {"actno", T},
    {"account_date", T},
    {"currency", T},
    {"exrate", F},
    {"lctdab", F},
    {"ltdab", F},
    {"dwamt", F},
    {"osprtlos", F},
    {"prtlos", F},
    {"optosprtlos", F},
    {"optprtlos", F},
    {"tpremium", F},
    {"orignfee", F},
    {"ctaxamt", F},
    {"ordpremium", F},
    {"ctdab", F},
    {"ordiamt", F},
    {"iamt", F},
    {"mamt", F},
    {"ordcexcess", F},
    {"bpremium", F},
    {"spremium", F},
    {"optequity", F},
    {"inirate", F},
    {"matrate", F},
    {"liquidation_ratio", F},
    {"twdoptequity", F},
    {"twdinirate", F},
    {"twdordexcess", F},
    {"securities_payment_amount", F},
    {"tmp1prices", F},
    {"optrate", F},
    {"update_date", T},
    {"update_time", T},
    {"securities_valuation", F},
    {"excerciseprice", F},
    {"transaction_total_quota", F},
    {"excess_margin", F},
    {"data_source_type", T},
    {"night_session_closing_ctdab", F},
    {"night_session_optrate", F},
    {"night_session_optequity", F},
    {"night_session_iamt", F},
    {"night_session_mamt", F},
};

constexpr engine::TagField kPosition[] = {
    {"total_count", I},
    {"current_count", I},
    {"network_id", T},
    {"company", T},
    {"actno", T},
    {"currency", T},
    {"product", T},
    {"month", T},
    {"call_put", T},
    {"strike_price", F},
    {"ot_qty_b", I},
    {"ot_qty_s", I},
    {"noworder_qty_b", I},
    {"noworder_qty_s", I},
    {"nowmatch_qty_b", I},
    {"nowmatch_qty_s", I},
    {"today_close_position", I},
    {"current_buy_open_position", I},
    {"current_sell_open_position", I},
    {"combined_buy_balance", I},
    {"combined_sell_balance", I},
    {"open_buy_position_average_cost", F},
    {"open_sell_position_average_cost", F},
    {"buyer_IAMT", F},
    {"seller_IAMT", F},
    {"buyer_MAMT", F},
    {"seller_MAMT", F},
    {"product_base_number", F},
    {"reference_realPrice", F},
    {"close_position_pnl", F},
    {"product_name", T},
    {"buy_spread_points", F},
    {"sell_spread_points", F},
    {"floating_pnl", F},
    {"data_source_type", T},
    {"productkind", T},
    {"productid", T},
};

constexpr engine::TagField kUnliquidation[] = {
    {"total_count", I},
    {"current_count", I},
    {"network_id", T},
    {"company", T},
    {"actno", T},
    {"productid", T},
    {"bs", T},
    {"totalotqty", I},
    {"avgmatchprice", F},
    {"realprice", F},
    {"reftotalpl", F},
    {"ctaxamt", F},
    {"commission_fee", F},
    {"net_profit_loss", F},
    {"leg1_product_category", T},
    {"leg1_product_date", T},
    {"leg1_strike_price", F},
    {"leg1_call_put", T},
    {"leg1_buy_sell", T},
    {"leg1_average_price", F},
    {"leg2_product_category", T},
    {"leg2_product_date", T},
    {"leg2_strike_price", F},
    {"leg2_call_put", T},
    {"leg2_buy_sell", T},
    {"leg2_average_price", F},
    {"product_name", T},
    {"leg1_productid", T},
    {"leg2_productid", T},
    {"multiname", T},
    {"data_source_type", T},
};

constexpr engine::TagRecordLayout kRecords[] = {
    {"DMargin", "內期保證金物件", kMargin},
    {"DPosition", "內期即時部位物件", kPosition},
    {"DUnliquidation", "內期未平倉彙總物件", kUnliquidation},
};

constexpr engine::ResponseRow kResponses[] = {
    {"DMarginResponse", "內期保證金查詢回覆物件", "Optional[DMargin]"},
    {"DPositionResponse", "內期即時部位查詢回覆物件", "Optional[List[DPosition]]"},
    {"DUnliquidationResponse", "內期未平倉彙總查詢回覆物件", "Optional[List[DUnliquidation]]"},
    // The combination and net requests set `data` only when they fail on an error.
    {"Response", "申請結果回覆物件", "object", /*data_optional=*/true},
};

}  // namespace

NB_MODULE(homerecs, m) {
    m.doc() = "內期帳務物件";
    engine::define_account_records(m, kRecords, kResponses);
}
