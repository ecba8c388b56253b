// The foreign order records, in the same roles as the domestic ones
// (homerecs/records.hpp), with the contract of both legs.
#pragma once

#include <array>

#include "engine/order_book_records.hpp"
#include "modules/velmora/trade/far_contract.hpp"

namespace velmora::trade::farrecs {

using enum py::Kind;

// All eleven columns are text, the strikes too, unlike the order's prices. The sides stand last
// here but after each leg on the wire, so values must be matched by name, not by position.
inline constexpr auto kContract =
    py::rows_of(FarContractInRecords::texts, [](const char* name) { return py::Column{name, text}; });

inline constexpr std::array<py::Column, 2> kOrderAccount = {{
    {"actno", text},
    {"subactno", text},
}};
inline constexpr std::array<py::Column, 9> kOrderTerms = {{
    {"bs", text},
    {"ordertype", text},
    {"price", real},
    {"stopprice", real},
    {"orderqty", integer},
    {"ordercondition", text},
    {"opencloseflag", text},
    {"homedesk", text},
    {"note", text},
}};
inline constexpr auto kOrderObject = py::concat(kOrderAccount, kContract, kOrderTerms);

// There is no contract, side or sub-account here: the desk's change request takes them from the
// stored order, found for the caller's change.
inline constexpr py::Column kReplaceObject[] = {
    {"replacetype", text},    {"actno", text},       {"orderno", text},
    {"ordercondition", text}, {"ordertype", text},   {"price", real},
    {"stopprice", real},      {"orderqty", integer}, {"note", text},
};

inline constexpr std::array<py::Column, 7> kReplyHead = {{
    {"brokerid", text},
    {"investoracno", text},
    {"networkid", text},
    {"ordertime", text},
    {"orderno", text},
    {"subact", text},
    {"productkind", text},
}};
// nomatchqty, matchqty, delqty, mdate, seq and rawstatus are not columns of Response310. The order
// book fills them itself: parse_reply stamps mdate, for example, and each merged reply adds "2" to
// the history behind rawstatus.
inline constexpr std::array<py::Column, 25> kReplyTail = {{
    {"bs", text},
    {"ordertype", text},
    {"price", real},
    {"stopprice", real},
    {"orderqty", integer},
    {"nomatchqty", integer},
    {"matchqty", integer},
    {"delqty", integer},
    {"pricebase", integer},
    {"ordercondition", text},
    {"opencloseflag", text},
    {"ae", text},
    {"odrsrc", text},
    {"odrmedia", text},
    {"order_src", text},
    {"tradedate", text},
    {"note", text},
    {"op", text},
    {"aeflag", text},
    {"loginid", text},
    {"mdate", text},
    {"orderstatus", text},
    {"statuscode", text},
    {"seq", text},
    {"rawstatus", text},
}};
// 7 + 11 + 25 = 43 columns, of which a history row gives all but op.
inline constexpr auto kOrderReply = py::concat(kReplyHead, kContract, kReplyTail);

inline constexpr std::array<py::Column, 7> kMatchHead = {{
    {"brokerid", text},
    {"investoracno", text},
    {"networkid", text},
    {"matchtime", text},
    {"orderno", text},
    {"subact", text},
    {"productkind", text},
}};
// matchseq is the fill's execid under another name. note and mdate are not among the fields
// FarWire copies from a fill.
inline constexpr std::array<py::Column, 7> kMatchTail = {{
    {"bs", text},
    {"matchprice", real},
    {"matchqty", integer},
    {"matchseq", text},
    {"pricebase", integer},
    {"note", text},
    {"mdate", text},
}};
inline constexpr auto kMatchReply = py::concat(kMatchHead, kContract, kMatchTail);

// The entries are matched to their roles by position, so their order is fixed. The two query
// responses name their row type as text, which must agree with the names of the last two entries.
inline constexpr engine::OrderRecordLayouts kLayouts = {
    {"FOrderObject", "\n    外期委託物件\n    ", kOrderObject},
    {"FReplaceObject", "\n    外期改單物件\n    ", kReplaceObject},
    {"FOrderResponse", "\n    外期委託回覆物件\n    "},
    {"FQueryReplyResponse", "\n    外期委託回報查詢回覆物件\n    ", "Optional[List[FOrderReply]]"},
    {"FQueryMatchResponse", "\n    外期成交回報查詢回覆物件\n    ", "Optional[List[FMatchReply]]"},
    {"FOrderReply", "\n    外期委託回報\n    ", kOrderReply},
    {"FMatchReply", "\n    外期成交回報\n    ", kMatchReply},
};

}  // namespace velmora::trade::farrecs
