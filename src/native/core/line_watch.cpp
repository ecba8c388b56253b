#include "core/line_watch.hpp"

#include <algorithm>

namespace velmora {

bool LineWatch::on_data(int64_t now_ms) {
    tick_ms_ = now_ms;
    bool revived = !alive_;
    alive_ = true;
    return revived;
}

void LineWatch::after_cut(int64_t now_ms, bool completed, bool incomplete) {
    if (incomplete && (completed || !incomplete_)) incomplete_since_ms_ = now_ms;
    incomplete_ = incomplete;
}

LineWatch::Step LineWatch::test(int64_t now_ms) {
    if (incomplete_ && now_ms - incomplete_since_ms_ > alive_ms_) return Step::out_of_step;
    int64_t silence = now_ms - tick_ms_;
    if (alive_ && silence > keep_alive_after()) {
        alive_ = false;
        // A turn that came too late for the window (a callback held the
        // thread) still sends the keep-alive, and gives the peer the usual
        // lead time to answer it instead of leaving the line unwatched.
        if (silence >= alive_ms_) tick_ms_ = now_ms - (keep_alive_after() > 0 ? keep_alive_after() : 0);
        return Step::keep_alive;
    }
    if (!alive_ && silence > alive_ms_) return Step::expired;
    return Step::none;
}

int64_t LineWatch::next_test_ms() const {
    int64_t silence_step = tick_ms_ + (alive_ ? keep_alive_after() : alive_ms_) + 1;
    return incomplete_ ? std::min(silence_step, incomplete_since_ms_ + alive_ms_ + 1) : silence_step;
}

}  // namespace velmora
