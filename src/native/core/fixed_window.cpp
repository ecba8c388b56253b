#include "core/fixed_window.hpp"

#include <chrono>

namespace velmora {
namespace {

// Fractional milliseconds: a window edge such as "more than 999 ms" must not
// depend on where whole milliseconds happen to fall.
double monotonic_ms_fraction() {
    using Ms = std::chrono::duration<double, std::milli>;
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

FixedWindowCounter::FixedWindowCounter(int64_t limit, int64_t window_ms, TimeSource clock)
    : state_{limit, window_ms, 0, std::nullopt},
      clock_(clock ? std::move(clock) : TimeSource(monotonic_ms_fraction)) {}

FixedWindowCounter::Decision FixedWindowCounter::check() {
    std::lock_guard lock(mutex_);
    State& s = state_;
    if (s.limit == 0) return {true, false, false, 0, s.count};

    double now = clock_();
    if (!s.start_ms) s.start_ms = now;
    double elapsed = now - *s.start_ms;
    bool opened = false;
    // A window of N ms admits requests up to N - 1 ms after its start.
    if (elapsed > (double)(s.window_ms - 1) || s.count == 0) {
        s.count = 0;
        s.start_ms = now;
        elapsed = 0;
        opened = true;
    }
    bool allowed = s.count < s.limit;
    if (allowed) ++s.count;
    return {allowed, true, opened, elapsed, s.count};
}

FixedWindowCounter::State FixedWindowCounter::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace velmora
