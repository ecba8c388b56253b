// The statuses an order passes through, as text and code (a pending and a
// settled status may share a code). Plain data: the order state and its view
// name them without the interpreter.
#pragma once

#include <string_view>

namespace velmora::engine {

struct Status {
    std::string_view text, code;
    bool operator==(const Status&) const = default;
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

}  // namespace velmora::engine
