/*
 * Exercises a counter that admits a limited number of requests per window, where the window starts
 * at the first request counted. Most tests drive it with a clock moved by hand from 5000 ms, so
 * elapsed times can be compared exactly; the last uses the counter's default clock and real
 * threads. Each test builds its own counter, so their order does not matter.
 */
#include "core/fixed_window.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include "check.hpp"

using velmora::FixedWindowCounter;

namespace {

// A clock the test moves by hand; counts its readings.
struct ManualClock {
    double now = 5000;
    int reads = 0;
    // The returned function keeps `this`, so the clock must outlive the counter and stay in place;
    // the tests declare it first for that.
    FixedWindowCounter::TimeSource fn() {
        return [this] {
            ++reads;
            return now;
        };
    }
};

void test_no_limit_counts_nothing() {
    ManualClock clock;
    FixedWindowCounter counter(0, 1000, clock.fn());
    for (int i = 0; i < 100; ++i) {
        auto d = counter.check();
        CHECK(d.allowed && !d.limited);
    }
    // With a limit of 0 the check answers without reading the clock, and no window start is
    // recorded.
    CHECK(clock.reads == 0);
    CHECK(counter.state().count == 0 && !counter.state().start_ms);
}

void test_fills_then_refuses() {
    ManualClock clock;
    FixedWindowCounter counter(3, 1000, clock.fn());
    bool allowed[4];
    double elapsed[4];
    int64_t counts[4];
    for (int i = 0; i < 4; ++i) {
        clock.now = 5000 + 25 * i;
        auto d = counter.check();
        allowed[i] = d.allowed;
        elapsed[i] = d.elapsed_ms;
        counts[i] = d.count;
        CHECK(d.limited && d.opened == (i == 0));
    }
    CHECK(allowed[0] && allowed[1] && allowed[2] && !allowed[3]);
    // The fourth call is refused and leaves the count at 3: only admitted requests are counted.
    CHECK(counts[0] == 1 && counts[1] == 2 && counts[2] == 3 && counts[3] == 3);
    CHECK(elapsed[0] == 0 && elapsed[1] == 25 && elapsed[3] == 75);
    CHECK(counter.state().start_ms == 5000.0);
}

void test_window_edge_is_strict() {
    ManualClock clock;
    FixedWindowCounter counter(1, 1000, clock.fn());
    CHECK(counter.check().allowed);
    clock.now += 999;
    CHECK(!counter.check().allowed);  // 999 ms is still inside
    // The clock now stands at 5999.5, which is 999.5 ms after the start, and that already opens a
    // new window, starting at this reading.
    clock.now += 0.5;
    auto d = counter.check();
    CHECK(d.allowed && d.opened && d.elapsed_ms == 0 && d.count == 1);
    CHECK(counter.state().start_ms == 5999.5);
}

void test_refusals_do_not_move_the_window() {
    ManualClock clock;
    FixedWindowCounter counter(2, 1000, clock.fn());
    counter.check();
    clock.now += 1;
    counter.check();
    for (double t : {300.0, 600.0, 999.0}) {
        // If a refusal restarted the window, the elapsed time at 600 would come out as 300, not
        // 600.
        clock.now = 5000 + t;
        auto d = counter.check();
        CHECK(!d.allowed && d.elapsed_ms == t && d.count == 2);
    }
    clock.now = 6000;  // 1000 ms after the first counted request
    auto d = counter.check();
    CHECK(d.allowed && d.opened && d.count == 1);
}

void test_state_can_be_adjusted() {
    ManualClock clock;
    FixedWindowCounter counter(1, 60000, clock.fn());
    counter.check();
    CHECK(!counter.check().allowed);
    // The clock has not moved, yet the next check opens a window: a count of 0 is enough for that.
    counter.update([](FixedWindowCounter::State& s) { s.count = 0; });
    CHECK(counter.check().opened);
    counter.update([](FixedWindowCounter::State& s) { s.limit = 0; });
    CHECK(!counter.check().limited);
}

void test_threads_never_share_the_last_slot() {
    // The window lasts an hour so that no second one opens during the run. The 8 threads make 4000
    // attempts at 1000 slots, so an exact 1000 shows that no slot was given twice or lost.
    FixedWindowCounter counter(1000, 3600 * 1000);  // the monotonic clock
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (counter.check().allowed) ++allowed;
        });
    for (auto& th : threads) th.join();
    CHECK(allowed == 1000);
    CHECK(counter.state().count == 1000);
}

}  // namespace

int main() {
    test_no_limit_counts_nothing();
    test_fills_then_refuses();
    test_window_edge_is_strict();
    test_refusals_do_not_move_the_window();
    test_state_can_be_adjusted();
    test_threads_never_share_the_last_slot();
    return CHECK_RESULT();
}
