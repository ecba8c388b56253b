// velmora.account.farrecs: the records of the foreign account book, each
// built from one row of the account service's reply.
#include "engine/account_query_rows.hpp"

namespace engine = velmora::engine;

namespace {

using engine::TagValue;
constexpr TagValue T = TagValue::text, F = TagValue::real, I = TagValue::integer;

constexpr engine::TagField kMargin[] = {
    {"total_count", I},
    {"current_count", I},
    {"web_code", T},
    {"web_serial", T},
    {"currency", T},
    {"previous_day_balance", F},
    {"commission", F},
    {"exchange_rate", F},
    {"futures_tax", F},
    {"deposit_withdrawal_amount", F},
    {"close_pnl", F},
    {"unrealized_pnl", F},
    {"buy_option_market_value", F},
    {"sell_option_market_value", F},
    {"order_withholding_premium", F},
    {"today_premium_income_expense", F},
    {"net_value", F},
    {"original_margin", F},
    {"maintenance_margin", F},
    {"available_balance", F},
    {"order_available_margin", F},
    {"today_order_margin", F},
    {"performance_pnl", F},
    {"variable_premium", F},
    {"marking_time", T},
    {"additional_payment", F},
    {"yesterday_unrealized_pnl", F},
    {"today_intraday_unrealized_pnl", F},
    {"sell_vertical_spread_market_value", F},
    {"strike_payment", F},
    {"today_balance", F},
    {"account_total_market_value", F},
    {"full_original_margin", F},
    {"total_market_value_risk", F},
    {"risk_coefficient", F},
    {"maintenance_rate", F},
    {"company_type", T},
    {"account", T},
    {"group", T},
    {"trader", T},
};

constexpr engine::TagField kPosition[] = {
    {"total_count", I},
    {"current_count", I},
    {"web_code", T},
    {"web_serial", T},
    {"company_type", T},
    {"client_account", T},
    {"exchange", T},
    {"trade_type", T},
    {"product_code", T},
    {"product_year_month", T},
    {"strike_price", F},
    {"buy_sell_option", T},
    {"net_buy", I},
    {"net_sell", I},
    {"buyer_position", I},
    {"seller_position", I},
    {"buyer_transaction", I},
    {"seller_transaction", I},
    {"buyer_order", I},
    {"seller_order", I},
    {"delivery_date", T},
    {"currency", T},
    {"average_deal_price", F},
    {"instant_price", F},
    {"unrealized_pnl", F},
    {"close_volume", I},
    {"close_pnl", F},
    {"group", T},
    {"trader", T},
    {"abbreviation", T},
    {"price_base", T},
};

constexpr engine::TagField kUnliquidation[] = {
    {"total_count", I},
    {"current_count", I},
    {"company_type", T},
    {"client_account", T},
    {"exchange", T},
    {"buy_sell_type_1", T},
    {"trade_type_1", T},
    {"product_code_1", T},
    {"product_year_month_1", T},
    {"strike_price_1", F},
    {"buy_sell_option_1", T},
    {"open_interest_1", I},
    {"settlement_price_1", F},
    {"spot_price_1", F},
    {"unrealized_pnl_1", F},
    {"initial_margin_1", F},
    {"maintenance_margin_1", F},
    {"currency_1", T},
    {"deal_price_1", F},
    {"broker_code", T},
    {"unrealized_pnl_ntd_1", F},
    {"commission_1", F},
    {"business_tax_1", F},
    {"net_open_interest_pnl_1", F},
    {"net_open_interest_pnl_ntd_1", F},
    {"group", T},
    {"trader", T},
    {"abbreviation", T},
    {"backend_pricebase", T},
    {"display_pricebase", T},
};

constexpr engine::TagRecordLayout kRecords[] = {
    {"FMargin", "外期保證金物件", kMargin},
    {"FPosition", "外期即時部位物件", kPosition},
    {"FUnliquidation", "外期未平倉彙總物件", kUnliquidation},
};

constexpr engine::ResponseRow kResponses[] = {
    {"FMarginResponse", "外期保證金查詢回覆物件", "Optional[List[FMargin]]"},
    {"FPositionResponse", "外期即時部位查詢回覆物件", "Optional[List[FPosition]]"},
    {"FUnliquidationResponse", "外期未平倉彙總查詢回覆物件", "Optional[List[FUnliquidation]]"},
};

}  // namespace

NB_MODULE(farrecs, m) {
    m.doc() = "外期帳務物件";
    engine::define_account_records(m, kRecords, kResponses);
}
