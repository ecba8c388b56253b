// velmora.trade.farwire: the foreign order-message layer. `FarWire` is the
// shared order-book engine with the foreign tables: the 40-field two-leg
// request, the reply and fill bodies, and the foreign merge rules
// (farwire/merge.cpp).
#include "modules/velmora/trade/farwire/rules.hpp"

namespace py = velmora::py;
using py::BodyColumn;
using py::Conversion;
using py::Copy;
using py::field;
using py::RequestField;

namespace {

constexpr RequestField kSend210[] = {
    {"exectype", "''"},
    {"orderno", "''"},
    {"productkind", "''"},
    {"brokerid", "''"},
    {"investoracno", "''"},
    {"subact", "''"},
    {"exchange", "''"},
    {"symbol", "''"},
    {"maturitymonthyear", "''"},
    {"putorcall", "''"},
    {"strikeprice", "''"},
    {"side1", "''"},
    {"symbol2", "''"},
    {"maturitymonthyear2", "''"},
    {"putorcall2", "''"},
    {"strikeprice2", "''"},
    {"side2", "''"},
    {"bs", "''"},
    {"ordertype", "''"},
    {"price", "0"},
    {"stopprice", "0"},
    {"orderqty", "0"},
    {"ordercondition", "''"},
    {"opencloseflag", "''"},
    {"ae", "''"},
    {"odrsrc", nullptr, "ODRSRC"},
    {"odrmedia", nullptr, "ODRMEDIA"},
    {"order_src", nullptr, "ORDER_SRC"},
    {"infor_src", nullptr, "INFOR_SRC"},
    {"device", "''"},
    {"pricebase", "''"},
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

#define VELMORA_CONTRACT_COLUMNS                                                                           \
    {"exchange", Conversion::text}, {"symbol", Conversion::text}, {"maturitymonthyear", Conversion::text}, \
        {"putorcall", Conversion::text}, {"strikeprice", Conversion::text}, {"side1", Conversion::text},   \
        {"symbol2", Conversion::text}, {"maturitymonthyear2", Conversion::text},                           \
        {"putorcall2", Conversion::text}, {"strikeprice2", Conversion::text}, {                            \
        "side2", Conversion::text                                                                          \
    }

constexpr BodyColumn kResponse310[] = {
    {"tradeseq", Conversion::text},
    {"networkid", Conversion::text},
    {"exectype", Conversion::text},
    {"ordertime", Conversion::text},
    {"orderno", Conversion::text},
    {"productkind", Conversion::text},
    {"brokerid", Conversion::text},
    {"investoracno", Conversion::text},
    {"subact", Conversion::text},
    VELMORA_CONTRACT_COLUMNS,
    {"bs", Conversion::text},
    {"ordertype", Conversion::text},
    {"price", Conversion::real},
    {"stopprice", Conversion::real},
    {"orderqty", Conversion::integer},
    {"ordercondition", Conversion::text},
    {"opencloseflag", Conversion::text},
    {"befsqty", Conversion::integer},
    {"leavesqty", Conversion::integer},
    {"cumqty", Conversion::integer},
    {"statuscode", Conversion::text},
    {"orderstatus", Conversion::text},
    {"ae", Conversion::text},
    {"odrsrc", Conversion::text},
    {"odrmedia", Conversion::text},
    {"order_src", Conversion::text},
    {"tradedate", Conversion::text},
    {"pricebase", Conversion::integer},
    {"note", Conversion::text},
    {"op", Conversion::text},
    {"aeflag", Conversion::text},
    {"loginid", Conversion::text},
};

constexpr BodyColumn kResponse311[] = {
    {"tradeseq", Conversion::text},
    {"networkid", Conversion::text},
    {"exectype", Conversion::text},
    {"matchtime", Conversion::text},
    {"orderno", Conversion::text},
    {"productkind", Conversion::text},
    {"brokerid", Conversion::text},
    {"investoracno", Conversion::text},
    {"subact", Conversion::text},
    VELMORA_CONTRACT_COLUMNS,
    {"bs", Conversion::text},
    {"opencloseflag", Conversion::text},
    {"matchprice", Conversion::real},
    {"matchqty", Conversion::integer},
    {"befsqty", Conversion::integer},
    {"leavesqty", Conversion::integer},
    {"cumqty", Conversion::integer},
    {"ae", Conversion::text},
    {"exectranstype", Conversion::text},
    {"execid", Conversion::text},
    {"ordexecid", Conversion::text},
    {"tradedate", Conversion::text},
    {"pricebase", Conversion::integer},
};

#undef VELMORA_CONTRACT_COLUMNS

constexpr Copy kFillCopies[] = {
    {field<"brokerid">},
    {field<"investoracno">},
    {field<"networkid">},
    {field<"matchtime">},
    {field<"orderno">},
    {field<"subact">},
    {field<"productkind">},
    {field<"exchange">},
    {field<"symbol">},
    {field<"maturitymonthyear">},
    {field<"putorcall">},
    {field<"strikeprice">},
    {field<"side1">},
    {field<"symbol2">},
    {field<"maturitymonthyear2">},
    {field<"putorcall2">},
    {field<"strikeprice2">},
    {field<"side2">},
    {field<"bs">},
    {field<"matchprice">},
    {field<"matchqty">},
    {field<"matchseq">, field<"execid">},
    {field<"pricebase">},
};

constexpr Copy kUnknownFillCopies[] = {
    {field<"networkid">},
    {field<"orderno">},
    {field<"productkind">},
    {field<"brokerid">},
    {field<"investoracno">},
    {field<"subact">},
    {field<"exchange">},
    {field<"symbol">},
    {field<"maturitymonthyear">},
    {field<"putorcall">},
    {field<"strikeprice">},
    {field<"side1">},
    {field<"symbol2">},
    {field<"maturitymonthyear2">},
    {field<"putorcall2">},
    {field<"strikeprice2">},
    {field<"side2">},
    {field<"bs">},
    {field<"price">, field<"matchprice">},
    {field<"pricebase">},
};

struct FarWireBook : py::OrderBook {
    using OrderBook::OrderBook;
};

py::OrderBookVariant variant = {
    "FarWire",
    "外期委託訊息與委託簿",
    "velmora.trade.farrecs",
    "FOrderReply",
    "FMatchReply",
    "FARDESK_ORDER",
    "Send210",
    kSend210,
    true,
    {"Response310", "外期委託回報", kResponse310},
    {"Response311", "外期成交回報", kResponse311},
    velmora::farwire::fill_new_order,
    velmora::farwire::parse_reply,
    kFillCopies,
    velmora::farwire::merge_fill,
    kUnknownFillCopies,
    velmora::farwire::seed_from_fill,
    true,
};

}  // namespace

NB_MODULE(farwire, m) {
    m.attr("Common") = py::import("velmora.core.common").attr("Common");
    m.attr("ServiceSpec") = py::import("velmora.core.streamlink").attr("ServiceSpec");
    nb::module_ records = py::import("velmora.trade.farrecs");
    m.attr("FOrderReply") = records.attr("FOrderReply");
    m.attr("FMatchReply") = records.attr("FMatchReply");
    py::define_order_book_class<FarWireBook>(m, variant);
}
