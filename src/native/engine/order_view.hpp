// What an order's record shows, computed from its state alone: the one place
// that decides the status, the quantities and the terms.
#pragma once

#include <string_view>

#include "engine/order_state.hpp"
#include "engine/order_status.hpp"

namespace velmora::engine {

struct OrderView {
    Status status;  // a refusal's text and code live in the state viewed
    long long size = 0, matched = 0, working = 0, taken = 0;
    const Terms* terms = nullptr;
    bool final = false;
    bool refused = false;  // the status is the broker's refusal
};

// What still works: what the size leaves after fills and what was taken
// away, and never more than the server last said works. Of a size not known,
// what the server said.
long long working_lots(const OrderState& s);

// The view of `s`, valid while `s` is unchanged.
OrderView view(const OrderState& s);

}  // namespace velmora::engine
