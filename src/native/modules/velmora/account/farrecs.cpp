// velmora.account.farrecs: the records of the foreign account book, each
// built from one row of the account service's reply.
#include "engine/account_query_rows.hpp"

namespace engine = velmora::engine;
namespace py = velmora::py;

namespace {

using py::Column;
using enum py::Kind;

// Lays out the foreign account records as data: one column table per record, giving each column's
// name and the kind of value it holds. A second pair of tables ties those columns to Python class
// names and pairs each record with a response class. Module start passes both tables to one engine
// call that defines the classes. The book module refers to these classes by name, so a rename here
// has to be made there too. Identifiers, dates and times are text, which keeps a value such as
// "0012" from turning into 12.
constexpr Column kMargin[] = {
    {"total_count", integer},
    {"current_count", integer},
    {"web_code", text},
    {"web_serial", text},
    {"currency", text},
    {"previous_day_balance", real},
    {"commission", real},
    {"exchange_rate", real},
    {"futures_tax", real},
    {"deposit_withdrawal_amount", real},
    {"close_pnl", real},
    {"unrealized_pnl", real},
    {"buy_option_market_value", real},
    {"sell_option_market_value", real},
    {"order_withholding_premium", real},
    {"today_premium_income_expense", real},
    {"net_value", real},
    {"original_margin", real},
    {"maintenance_margin", real},
    {"available_balance", real},
    {"order_available_margin", real},
    {"today_order_margin", real},
    {"performance_pnl", real},
    {"variable_premium", real},
    {"marking_time", text},
    {"additional_payment", real},
    {"yesterday_unrealized_pnl", real},
    {"today_intraday_unrealized_pnl", real},
    {"sell_vertical_spread_market_value", real},
    {"strike_payment", real},
    {"today_balance", real},
    {"account_total_market_value", real},
    {"full_original_margin", real},
    {"total_market_value_risk", real},
    {"risk_coefficient", real},
    {"maintenance_rate", real},
    {"company_type", text},
    {"account", text},
    {"group", text},
    {"trader", text},
};

constexpr Column kPosition[] = {
    {"total_count", integer},
    {"current_count", integer},
    {"web_code", text},
    {"web_serial", text},
    {"company_type", text},
    {"client_account", text},
    {"exchange", text},
    {"trade_type", text},
    {"product_code", text},
    {"product_year_month", text},
    {"strike_price", real},
    {"buy_sell_option", text},
    {"net_buy", integer},
    {"net_sell", integer},
    {"buyer_position", integer},
    {"seller_position", integer},
    {"buyer_transaction", integer},
    {"seller_transaction", integer},
    {"buyer_order", integer},
    {"seller_order", integer},
    {"delivery_date", text},
    {"currency", text},
    {"average_deal_price", real},
    {"instant_price", real},
    {"unrealized_pnl", real},
    {"close_volume", integer},
    {"close_pnl", real},
    {"group", text},
    {"trader", text},
    {"abbreviation", text},
    {"price_base", text},
};

// The columns do not line up with those of the position table: company_type is third here but
// fifth there, after web_code and web_serial. Entries therefore cannot be copied across by
// position.
constexpr Column kUnliquidation[] = {
    {"total_count", integer},
    {"current_count", integer},
    {"company_type", text},
    {"client_account", text},
    {"exchange", text},
    {"buy_sell_type_1", text},
    {"trade_type_1", text},
    {"product_code_1", text},
    {"product_year_month_1", text},
    {"strike_price_1", real},
    {"buy_sell_option_1", text},
    {"open_interest_1", integer},
    {"settlement_price_1", real},
    {"spot_price_1", real},
    {"unrealized_pnl_1", real},
    {"initial_margin_1", real},
    {"maintenance_margin_1", real},
    {"currency_1", text},
    {"deal_price_1", real},
    {"broker_code", text},
    {"unrealized_pnl_ntd_1", real},
    {"commission_1", real},
    {"business_tax_1", real},
    {"net_open_interest_pnl_1", real},
    {"net_open_interest_pnl_ntd_1", real},
    {"group", text},
    {"trader", text},
    {"abbreviation", text},
    {"backend_pricebase", text},
    {"display_pricebase", text},
};

// These names are what farbook's queries give as `record`; a name changed on one side only still
// compiles.
constexpr py::ColumnLayout kRecords[] = {
    {"FMargin", "外期保證金物件", kMargin},
    {"FPosition", "外期即時部位物件", kPosition},
    {"FUnliquidation", "外期未平倉彙總物件", kUnliquidation},
};

// The third text is the Python type of the response's data. It spells the record class by name, so
// it has to follow any rename in kRecords. All three hold lists, in step with the `records`
// outcome that farbook's queries ask for.
constexpr py::ResponseLayout kResponses[] = {
    {"FMarginResponse", "外期保證金查詢回覆物件", "Optional[List[FMargin]]"},
    {"FPositionResponse", "外期即時部位查詢回覆物件", "Optional[List[FPosition]]"},
    {"FUnliquidationResponse", "外期未平倉彙總查詢回覆物件", "Optional[List[FUnliquidation]]"},
};

}  // namespace

NB_MODULE(farrecs, m) {
    m.doc() = "外期帳務物件";
    engine::define_account_records(m, kRecords, kResponses);
}
