/*
 * Tabulates the names and values of the class constants both order-message classes carry. Statuses
 * and execution types are taken from the same definitions the C++ code uses, so CHANGE_ORDER is
 * the very "m" that exec_of reads as a change. The .data() calls pass on a pointer without its
 * length, so a view used here must end where its null-terminated literal ends.
 */
#include "engine/order_book_terms.hpp"

namespace velmora::engine {

const py::Constant kOrderBookConstants[] = {
    {"START", 0, kOrdering.code.data()},
    {"ORDERING", 0, kOrdering.text.data()},
    {"ORDERINGCANCEL", 0, kCancelling.text.data()},
    {"ORDERINGDEL", 0, kReducing.text.data()},
    {"ORDERINGCHANGE", 0, kChanging.text.data()},
    {"ORDERED", 0, kOrdered.text.data()},
    {"ORDEREDCANCEL", 0, kCancelled.text.data()},
    {"ORDEREDDEL", 0, kReduced.text.data()},
    {"ORDEREDCHANGE", 0, kChanged.text.data()},
    {"MATCHED", 0, kFilled.text.data()},
    {"MATCHEDPART", 0, kPartlyFilled.text.data()},
    {"ORDERED_CODE", 0, kOrdered.code.data()},
    {"ORDEREDCANCEL_CODE", 0, kCancelled.code.data()},
    {"ORDEREDDEL_CODE", 0, kReduced.code.data()},
    {"ORDEREDCHANGE_CODE", 0, kChanged.code.data()},
    {"MATCHED_CODE", 0, kFilled.code.data()},
    {"MATCHEDPART_CODE", 0, kPartlyFilled.code.data()},
    {"ERR1", 0, kSendFailed.text.data()},
    {"ERR1_CODE", 0, kSendFailed.code.data()},
    {"ERR3", 0, "驗章失敗"},
    {"ERR3_CODE", 0, "ERR3"},
    {"ERR2", 0, "尚未開盤,委託傳送失敗"},
    {"ERR2_CODE", 0, "ERR2"},
    {"ERR5", 0, "已收盤,委託傳送失敗"},
    {"ERR5_CODE", 0, "ERR5"},
    {"NEW_ORDER", 0, exec::kNew.data()},
    {"CANCEL_ORDER", 0, exec::kCancel.data()},
    {"DELETE_ORDER", 0, exec::kReduce.data()},
    {"CHANGE_ORDER", 0, exec::kChange.data()},
    {"ERROR_REPLY", 0, exec::kError.data()},
    {"PART_MATCH", 0, exec::kPartFill.data()},
    {"FULL_MATCH", 0, exec::kFullFill.data()},
    {"ODRSRC", 0, "s"},
    {"ODRMEDIA", 0, ""},
    {"ORDER_SRC", 0, "A"},
    {"INFOR_SRC", 0, "999"},
};
// Counted here because the header declares the array without a bound, so std::size works only
// where the initializer is visible.
const std::size_t kOrderBookConstantCount = std::size(kOrderBookConstants);

}  // namespace velmora::engine
