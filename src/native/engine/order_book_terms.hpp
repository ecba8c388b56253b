// The terms both order books share: the statuses an order passes through
// (text and code), the execution types of requests, replies and fills, and
// the class constants that name them; and what the quantities say of an order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "engine/order_book_fields.hpp"

namespace velmora::engine {

struct Status {
    std::string_view text, code;
};
inline constexpr Status kOrdering{"委託中", "STAR"};
inline constexpr Status kOrdered{"委託成功", "0000"};
inline constexpr Status kCancelled{"刪單成功", "0002"};
inline constexpr Status kReduced{"減量成功", "0001"};
inline constexpr Status kChanged{"改價成功", "0006"};
inline constexpr Status kFilled{"完全成交", "0004"};
inline constexpr Status kPartlyFilled{"部份成交", "0003"};
inline constexpr Status kCancelling{"取消中", "0002"};
inline constexpr Status kReducing{"減量中", "0001"};
inline constexpr Status kChanging{"改價中", "0006"};
inline constexpr Status kSendFailed{"委託傳送失敗", "ERR1"};

// What still works of an order: what was ordered less what filled and what
// was taken away, never below nothing.
inline long long working(long long ordered, long long matched, long long taken_away) {
    return std::max(ordered - matched - taken_away, 0LL);
}

// The status fills give: what still works decides, so an order reduced and
// then filled is filled.
inline Status fill_status(long long still_working) { return still_working > 0 ? kPartlyFilled : kFilled; }

// What the quantities say of an order no request of the user's is pending on:
// its fills, or that it works.
Status working_status(const Rec& order);

// Execution types of requests, replies and fills.
namespace exec {
inline constexpr std::string_view kNew = "0", kCancel = "4", kReduce = "5", kChange = "m", kError = "8",
                                  kPartFill = "1", kFullFill = "2";
}

// The status code that freezes a domestic order against replies.
inline constexpr std::string_view kFrozenCode = "9948";

// The class constants of both order-message classes, in their order.
extern const py::Constant kOrderBookConstants[];
extern const std::size_t kOrderBookConstantCount;

}  // namespace velmora::engine
