// The domestic order records. Inputs the user makes (order, change), outcomes
// the client returns, and the state of one order and one fill as the order
// book keeps them (which the history queries return too). Every field has a
// default, so the book can make a record empty and fill it field by field;
// the text form (the dataclass repr) is what the begin log lines show.
#pragma once

#include "engine/order_book_records.hpp"

namespace velmora::trade::homerecs {

using enum py::Kind;

inline constexpr py::Column kOrderObject[] = {
    {"actno", text},         {"subactno", text}, {"productid", text},   {"bs", text},
    {"ordertype", text},     {"price", real},    {"orderqty", integer}, {"ordercondition", text},
    {"opencloseflag", text}, {"homedesk", text}, {"note", text},
};

inline constexpr py::Column kReplaceObject[] = {
    {"replacetype", text}, {"orderno", text},   {"orderqty", integer}, {"actno", text},
    {"note", text},        {"ordertype", text}, {"price", real},       {"ordercondition", text},
};

inline constexpr py::Column kOrderReply[] = {
    {"brokerid", text},       {"investoracno", text},  {"networkid", text},
    {"ordertime", text},      {"orderno", text},       {"subact", text},
    {"productkind", text},    {"productid", text},     {"bs", text},
    {"ordertype", text},      {"price", real},         {"orderqty", integer},
    {"nomatchqty", integer},  {"matchqty", integer},   {"delqty", integer},
    {"ordercondition", text}, {"opencloseflag", text}, {"ae", text},
    {"odrsrc", text},         {"odrmedia", text},      {"order_src", text},
    {"tradedate", text},      {"note", text},          {"op", text},
    {"aeflag", text},         {"loginid", text},       {"mdate", text},
    {"orderstatus", text},    {"statuscode", text},    {"seq", text},
    {"rawstatus", text},
};

inline constexpr py::Column kMatchReply[] = {
    {"brokerid", text},        {"investoracno", text},    {"networkid", text},
    {"matchtime", text},       {"orderno", text},         {"subact", text},
    {"productkind", text},     {"productid", text},       {"bs", text},
    {"matchprice", real},      {"matchqty", integer},     {"matchseq", text},
    {"matchpricefoot1", real}, {"matchpricefoot2", real}, {"note", text},
};

inline constexpr engine::OrderRecordLayouts kLayouts = {
    {"DOrderObject", "\n    內期委託物件\n    ", kOrderObject},
    {"DReplaceObject", "\n    內期改單物件\n    ", kReplaceObject},
    {"DOrderResponse", "\n    內期委託回覆物件\n    "},
    {"DQueryReplyResponse", "\n    內期委託回報查詢回覆物件\n    ", "Optional[List[DOrderReply]]"},
    {"DQueryMatchResponse", "\n    內期成交回報查詢回覆物件\n    ", "Optional[List[DMatchReply]]"},
    {"DOrderReply", "\n    內期委託回報\n    ", kOrderReply},
    {"DMatchReply", "\n    內期成交回報\n    ", kMatchReply},
};

}  // namespace velmora::trade::homerecs
