// Request budgets per time window: at most `limit` requests in a window of
// `window_ms` milliseconds. A window opens with the first request counted
// after the previous window ran out, not at a fixed clock boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace velmora {

class FixedWindowCounter {
public:
    // Milliseconds that never go back; the monotonic clock unless a test
    // drives its own.
    using TimeSource = std::function<double()>;

    struct State {
        int64_t limit;                   // requests allowed per window; 0: no limit
        int64_t window_ms;               // window length
        int64_t count = 0;               // requests counted in the current window
        std::optional<double> start_ms;  // start of the current window; none before the first
    };

    struct Decision {
        bool allowed;
        bool limited;       // false: no limit, nothing was counted or timed
        bool opened;        // this request opened a new window
        double elapsed_ms;  // since the window's start, 0 when `opened`
        int64_t count;      // the window's count after this request
    };

    FixedWindowCounter(int64_t limit, int64_t window_ms, TimeSource clock = {});

    // Counts the request when the window has room. Thread-safe: two callers
    // cannot both take the last slot. Touches no Python object.
    Decision check();

    State state() const;
    template <typename Change>
    void update(Change&& change) {
        std::lock_guard lock(mutex_);
        change(state_);
    }

private:
    mutable std::mutex mutex_;
    State state_;
    TimeSource clock_;
};

}  // namespace velmora
