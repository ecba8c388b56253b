// velmora.trade.homerecs: the domestic order records. Inputs the user makes
// (order, change), outcomes the client returns, and the state of one order
// and one fill as the order book keeps them. Every field has a default, so
// the book can make a record empty and fill it field by field; the text form
// (the dataclass repr) is what the begin log lines show.
#include "engine/order_book_records.hpp"

namespace py = velmora::py;
namespace engine = velmora::engine;
using py::Field;

namespace {

constexpr Field kOrderObject[] = {
    {"actno", "str", "''"},    {"subactno", "str", "''"},       {"productid", "str", "''"},
    {"bs", "str", "''"},       {"ordertype", "str", "''"},      {"price", "float", "0"},
    {"orderqty", "int", "0"},  {"ordercondition", "str", "''"}, {"opencloseflag", "str", "''"},
    {"homedesk", "str", "''"}, {"note", "str", "''"},
};

constexpr Field kReplaceObject[] = {
    {"replacetype", "str", "''"}, {"orderno", "str", "''"},        {"orderqty", "int", "0"},
    {"actno", "str", "''"},       {"note", "str", "''"},           {"ordertype", "str", "''"},
    {"price", "float", "0"},      {"ordercondition", "str", "''"},
};

constexpr Field kOrderReply[] = {
    {"brokerid", "str", "''"},       {"investoracno", "str", "''"},  {"networkid", "str", "''"},
    {"ordertime", "str", "''"},      {"orderno", "str", "''"},       {"subact", "str", "''"},
    {"productkind", "str", "''"},    {"productid", "str", "''"},     {"bs", "str", "''"},
    {"ordertype", "str", "''"},      {"price", "float", "0.0"},      {"orderqty", "int", "0"},
    {"nomatchqty", "int", "0"},      {"matchqty", "int", "0"},       {"delqty", "int", "0"},
    {"ordercondition", "str", "''"}, {"opencloseflag", "str", "''"}, {"ae", "str", "''"},
    {"odrsrc", "str", "''"},         {"odrmedia", "str", "''"},      {"order_src", "str", "''"},
    {"tradedate", "str", "''"},      {"note", "str", "''"},          {"op", "str", "''"},
    {"aeflag", "str", "''"},         {"loginid", "str", "''"},       {"mdate", "str", "''"},
    {"orderstatus", "str", "''"},    {"statuscode", "str", "''"},    {"seq", "str", "''"},
    {"rawstatus", "str", "''"},
};

constexpr Field kMatchReply[] = {
    {"brokerid", "str", "''"},
    {"investoracno", "str", "''"},
    {"networkid", "str", "''"},
    {"matchtime", "str", "''"},
    {"orderno", "str", "''"},
    {"subact", "str", "''"},
    {"productkind", "str", "''"},
    {"productid", "str", "''"},
    {"bs", "str", "''"},
    {"matchprice", "float", "0.0"},
    {"matchqty", "int", "0"},
    {"matchseq", "str", "''"},
    {"matchpricefoot1", "float", "0.0"},
    {"matchpricefoot2", "float", "0.0"},
    {"note", "str", "''"},
};

const engine::OrderRecordLayouts kLayouts = {
    {"DOrderObject", "\n    內期委託物件\n    ", kOrderObject},
    {"DReplaceObject", "\n    內期改單物件\n    ", kReplaceObject},
    {"DOrderResponse", "\n    內期委託回覆物件\n    "},
    {"DQueryReplyResponse", "\n    內期委託回報查詢回覆物件\n    ", "List[DOrderReply]"},
    {"DQueryMatchResponse", "\n    內期成交回報查詢回覆物件\n    ", "List[DMatchReply]"},
    {"DOrderReply", "\n    內期委託回報\n    ", kOrderReply},
    {"DMatchReply", "\n    內期成交回報\n    ", kMatchReply},
};

}  // namespace

NB_MODULE(homerecs, m) { engine::define_order_records(m, kLayouts); }
