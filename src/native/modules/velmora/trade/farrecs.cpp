// velmora.trade.farrecs: the foreign order records, in the same roles as the
// domestic ones, with the contract fields of both legs.
#include "engine/order_book_records.hpp"

namespace py = velmora::py;
namespace engine = velmora::engine;
using py::Field;

namespace {

constexpr Field kOrderObject[] = {
    {"actno", "str", "''"},
    {"subactno", "str", "''"},
    {"exchange", "str", "''"},
    {"symbol", "str", "''"},
    {"maturitymonthyear", "str", "''"},
    {"putorcall", "str", "''"},
    {"strikeprice", "str", "''"},
    {"symbol2", "str", "''"},
    {"maturitymonthyear2", "str", "''"},
    {"putorcall2", "str", "''"},
    {"strikeprice2", "str", "''"},
    {"side1", "str", "''"},
    {"side2", "str", "''"},
    {"bs", "str", "''"},
    {"ordertype", "str", "''"},
    {"price", "float", "0"},
    {"stopprice", "float", "0"},
    {"orderqty", "int", "0"},
    {"ordercondition", "str", "''"},
    {"opencloseflag", "str", "''"},
    {"homedesk", "str", "''"},
    {"note", "str", "''"},
};

constexpr Field kReplaceObject[] = {
    {"replacetype", "str", "''"},    {"actno", "str", "''"},     {"orderno", "str", "''"},
    {"ordercondition", "str", "''"}, {"ordertype", "str", "''"}, {"price", "float", "0"},
    {"stopprice", "float", "0"},     {"orderqty", "int", "0"},   {"note", "str", "''"},
};

constexpr Field kOrderReply[] = {
    {"brokerid", "str", "''"},
    {"investoracno", "str", "''"},
    {"networkid", "str", "''"},
    {"ordertime", "str", "''"},
    {"orderno", "str", "''"},
    {"subact", "str", "''"},
    {"productkind", "str", "''"},
    {"exchange", "str", "''"},
    {"symbol", "str", "''"},
    {"maturitymonthyear", "str", "''"},
    {"putorcall", "str", "''"},
    {"strikeprice", "str", "''"},
    {"symbol2", "str", "''"},
    {"maturitymonthyear2", "str", "''"},
    {"putorcall2", "str", "''"},
    {"strikeprice2", "str", "''"},
    {"side1", "str", "''"},
    {"side2", "str", "''"},
    {"bs", "str", "''"},
    {"ordertype", "str", "''"},
    {"price", "float", "0.0"},
    {"stopprice", "float", "0.0"},
    {"orderqty", "int", "0"},
    {"nomatchqty", "int", "0"},
    {"matchqty", "int", "0"},
    {"delqty", "int", "0"},
    {"pricebase", "int", "0"},
    {"ordercondition", "str", "''"},
    {"opencloseflag", "str", "''"},
    {"ae", "str", "''"},
    {"odrsrc", "str", "''"},
    {"odrmedia", "str", "''"},
    {"order_src", "str", "''"},
    {"tradedate", "str", "''"},
    {"note", "str", "''"},
    {"op", "str", "''"},
    {"aeflag", "str", "''"},
    {"loginid", "str", "''"},
    {"mdate", "str", "''"},
    {"orderstatus", "str", "''"},
    {"statuscode", "str", "''"},
    {"seq", "str", "''"},
    {"rawstatus", "str", "''"},
};

constexpr Field kMatchReply[] = {
    {"brokerid", "str", "''"},    {"investoracno", "str", "''"},
    {"networkid", "str", "''"},   {"matchtime", "str", "''"},
    {"orderno", "str", "''"},     {"subact", "str", "''"},
    {"productkind", "str", "''"}, {"exchange", "str", "''"},
    {"symbol", "str", "''"},      {"maturitymonthyear", "str", "''"},
    {"putorcall", "str", "''"},   {"strikeprice", "str", "''"},
    {"symbol2", "str", "''"},     {"maturitymonthyear2", "str", "''"},
    {"putorcall2", "str", "''"},  {"strikeprice2", "str", "''"},
    {"side1", "str", "''"},       {"side2", "str", "''"},
    {"bs", "str", "''"},          {"matchprice", "float", "0.0"},
    {"matchqty", "int", "0"},     {"matchseq", "str", "''"},
    {"pricebase", "int", "0"},    {"note", "str", "''"},
    {"mdate", "str", "''"},
};

const engine::OrderRecordLayouts kLayouts = {
    {"FOrderObject", "\n    外期委託物件\n    ", kOrderObject},
    {"FReplaceObject", "\n    外期改單物件\n    ", kReplaceObject},
    {"FOrderResponse", "\n    外期委託回覆物件\n    "},
    {"FQueryReplyResponse", "\n    外期委託回報查詢回覆物件\n    ", "List[FOrderReply]"},
    {"FQueryMatchResponse", "\n    外期成交回報查詢回覆物件\n    ", "List[FMatchReply]"},
    {"FOrderReply", "\n    外期委託回報\n    ", kOrderReply},
    {"FMatchReply", "\n    外期成交回報\n    ", kMatchReply},
};

}  // namespace

NB_MODULE(farrecs, m) { engine::define_order_records(m, kLayouts); }
