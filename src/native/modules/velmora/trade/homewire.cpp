// velmora.trade.homewire: the domestic order-message layer. `HomeWire` is the
// shared order-book engine with the domestic tables: the 29-field request
// with its body and signed text, the reply and fill bodies, and the domestic
// merge rules (homewire/merge.cpp).
#include "modules/velmora/trade/homewire/rules.hpp"

namespace py = velmora::py;
using py::BodyColumn;
using py::Conversion;
using py::Copy;
using py::field;
using py::RequestField;

namespace {

constexpr RequestField kSend200[] = {
    {"exectype", "''"},
    {"orderno", "''"},
    {"productkind", "''"},
    {"brokerid", "''"},
    {"investoracno", "''"},
    {"subact", "''"},
    {"productid", "''"},
    {"bs", "''"},
    {"ordertype", "''"},
    {"price", "0"},
    {"orderqty", "0"},
    {"ordercondition", "''"},
    {"opencloseflag", "''"},
    {"ae", "''"},
    {"odrsrc", nullptr, "ODRSRC"},
    {"odrmedia", nullptr, "ODRMEDIA"},
    {"order_src", nullptr, "ORDER_SRC"},
    {"infor_src", nullptr, "INFOR_SRC"},
    {"device", "''"},
    {"flowgroup", "''"},
    {"tradedate", "''"},
    {"ip", "''"},
    {"id", "'N'"},
    {"oridata", "''"},
    {"signdata", "''"},
    {"note", "''"},
    {"op", "''"},
    {"aeflag", "'0'"},
    {"loginid", "''"},
};

constexpr BodyColumn kResponse300[] = {
    {"tradeseq", Conversion::text},
    {"networkid", Conversion::text},
    {"orinetworkid", Conversion::text},
    {"exectype", Conversion::text},
    {"ordertime", Conversion::text},
    {"orderno", Conversion::text},
    {"productkind", Conversion::text},
    {"brokerid", Conversion::text},
    {"investoracno", Conversion::text},
    {"subact", Conversion::text},
    {"productid", Conversion::text},
    {"bs", Conversion::text},
    {"ordertype", Conversion::text},
    {"price", Conversion::real},
    {"orderqty", Conversion::integer},
    {"ordercondition", Conversion::text},
    {"opencloseflag", Conversion::text},
    {"befsqty", Conversion::integer},
    {"leavesqty", Conversion::integer},
    {"statuscode", Conversion::text},
    {"orderstatus", Conversion::text},
    {"ordernoserialno", Conversion::text},
    {"orderreplyserialno", Conversion::text},
    {"ae", Conversion::text},
    {"odrsrc", Conversion::text},
    {"odrmedia", Conversion::text},
    {"order_src", Conversion::text},
    {"flowgroup", Conversion::text},
    {"tradedate", Conversion::text},
    {"acccountdate", Conversion::text},
    {"note", Conversion::text},
    {"op", Conversion::text},
    {"aeflag", Conversion::text},
    {"loginid", Conversion::text},
    {"sourcecode", Conversion::text},
    {"oriseq", Conversion::stripped},
};

constexpr BodyColumn kResponse301[] = {
    {"tradeseq", Conversion::text},      {"networkid", Conversion::text},
    {"orinetworkid", Conversion::text},  {"exectype", Conversion::text},
    {"matchtime", Conversion::text},     {"orderno", Conversion::text},
    {"productkind", Conversion::text},   {"brokerid", Conversion::text},
    {"investoracno", Conversion::text},  {"subact", Conversion::text},
    {"productid", Conversion::text},     {"bs", Conversion::text},
    {"matchprice", Conversion::real},    {"matchqty", Conversion::integer},
    {"opencloseflag", Conversion::text}, {"befsqty", Conversion::integer},
    {"leavesqty", Conversion::integer},  {"cumqty", Conversion::integer},
    {"execid", Conversion::text},        {"ae", Conversion::text},
    {"productid1", Conversion::text},    {"bs1", Conversion::text},
    {"matchprice1", Conversion::real},   {"matchqty1", Conversion::integer},
    {"productid2", Conversion::text},    {"bs2", Conversion::text},
    {"matchprice2", Conversion::real},   {"matchqty2", Conversion::integer},
    {"cuttype", Conversion::text},       {"flowgroup", Conversion::text},
    {"tradedate", Conversion::text},     {"accountdate", Conversion::text},
};

constexpr Copy kFillCopies[] = {
    {field<"brokerid">},
    {field<"investoracno">},
    {field<"networkid">},
    {field<"matchtime">},
    {field<"orderno">},
    {field<"subact">},
    {field<"productkind">},
    {field<"productid">},
    {field<"bs">},
    {field<"matchprice">},
    {field<"matchqty">},
    {field<"matchseq">, field<"execid">},
    {field<"matchpricefoot1">, field<"matchprice1">},
    {field<"matchpricefoot2">, field<"matchprice2">},
};

constexpr Copy kUnknownFillCopies[] = {
    {field<"networkid">}, {field<"orderno">},      {field<"productkind">},
    {field<"brokerid">},  {field<"investoracno">}, {field<"subact">},
    {field<"productid">}, {field<"bs">},           {field<"price">, field<"matchprice">},
};

struct HomeWireBook : py::OrderBook {
    using OrderBook::OrderBook;
};

py::OrderBookVariant variant = {
    "HomeWire",
    "內期委託訊息與委託簿",
    "velmora.trade.homerecs",
    "DOrderReply",
    "DMatchReply",
    "HOMEDESK_ORDER",
    "Send200",
    kSend200,
    false,
    {"Response300", "回報資料", kResponse300},
    {"Response301", "成回", kResponse301},
    velmora::homewire::fill_new_order,
    velmora::homewire::parse_reply,
    kFillCopies,
    velmora::homewire::merge_fill,
    kUnknownFillCopies,
    velmora::homewire::seed_from_fill,
    false,
};

}  // namespace

NB_MODULE(homewire, m) {
    m.attr("Common") = py::import("velmora.core.common").attr("Common");
    m.attr("ServiceSpec") = py::import("velmora.core.streamlink").attr("ServiceSpec");
    nb::module_ records = py::import("velmora.trade.homerecs");
    m.attr("DOrderReply") = records.attr("DOrderReply");
    m.attr("DMatchReply") = records.attr("DMatchReply");
    py::define_order_book_class<HomeWireBook>(m, variant);
}
