// The terms both order books share: the statuses an order passes through
// (text and code), the execution types of requests, replies and fills, and
// the class constants that name them; and what the quantities say of an order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "engine/order_book_fields.hpp"
#include "engine/order_status.hpp"

namespace velmora::engine {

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
