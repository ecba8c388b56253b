// The line watch: one keep-alive per silence, then expiry.
#include "core/line_watch.hpp"

#include "check.hpp"

using velmora::LineWatch;

namespace {

void sends_one_keep_alive_then_expires() {
    LineWatch watch(30000, 5000, 0);
    CHECK(watch.next_test_ms() == 25001);
    CHECK(watch.test(25000) == LineWatch::Step::none);  // the bounds are strict
    CHECK(watch.test(25001) == LineWatch::Step::keep_alive && !watch.alive());
    CHECK(watch.test(26000) == LineWatch::Step::none);  // one keep-alive per silence
    CHECK(watch.next_test_ms() == 30001);
    CHECK(watch.test(30000) == LineWatch::Step::none);
    CHECK(watch.test(30001) == LineWatch::Step::expired);
}

void data_restarts_the_silence() {
    LineWatch watch(30000, 5000, 0);
    CHECK(watch.test(26000) == LineWatch::Step::keep_alive);
    CHECK(watch.on_data(27000));  // the answer: alive again
    CHECK(!watch.on_data(27001));
    CHECK(watch.test(40000) == LineWatch::Step::none);
    CHECK(watch.test(52002) == LineWatch::Step::keep_alive);
}

void a_missed_window_still_gets_its_keep_alive() {
    LineWatch watch(30000, 5000, 0);
    // The thread was held past the whole window: the keep-alive goes out now,
    // and the peer gets the usual lead time to answer before the line expires.
    CHECK(watch.test(40000) == LineWatch::Step::keep_alive);
    CHECK(watch.test(44999) == LineWatch::Step::none);
    CHECK(watch.test(45001) == LineWatch::Step::expired);
}

}  // namespace

int main() {
    sends_one_keep_alive_then_expires();
    data_restarts_the_silence();
    a_missed_window_still_gets_its_keep_alive();
    return CHECK_RESULT();
}
