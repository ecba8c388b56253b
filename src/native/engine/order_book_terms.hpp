// The terms both order books share: the statuses an order passes through
// (text and code), the execution types of requests, replies and fills, and
// the class constants that name them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "engine/order_book_fields.hpp"
#include "engine/order_status.hpp"

namespace velmora::engine {

// Execution types of requests, replies and fills.
namespace exec {
inline constexpr std::string_view kNew = "0", kCancel = "4", kReduce = "5", kChange = "m", kError = "8",
                                  kPartFill = "1", kFullFill = "2";
}

// The class constants of both order-message classes, in their order.
extern const py::Constant kOrderBookConstants[];
extern const std::size_t kOrderBookConstantCount;

}  // namespace velmora::engine
