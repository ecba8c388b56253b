// Watches the line of one receive run for silence and for framing that lost
// its step, and says when to act. A silent line gets one keep-alive once the
// silence passes alive - lead; a line still silent after that is dead once
// the silence passes alive. A frame still incomplete that long means the line
// is out of step, however many bytes arrive meanwhile: they all went into a
// frame that never ends. Times are monotonic milliseconds.
#pragma once

#include <cstdint>

namespace velmora {

class LineWatch {
public:
    enum class Step { none, keep_alive, expired, out_of_step };

    LineWatch(int64_t alive_ms, int64_t lead_ms, int64_t now_ms)
        : alive_ms_(alive_ms), lead_ms_(lead_ms), tick_ms_(now_ms) {}

    // Data arrived. Returns true when this ends a keep-alive turn (alive
    // goes back to true).
    bool on_data(int64_t now_ms);
    // The data was cut into frames: whether one was completed, and whether
    // an incomplete one is left waiting for more.
    void after_cut(int64_t now_ms, bool completed, bool incomplete);

    // The test at the end of a turn.
    Step test(int64_t now_ms);

    // The first moment at which test() can return a step.
    int64_t next_test_ms() const;

    bool alive() const { return alive_; }

private:
    int64_t keep_alive_after() const { return alive_ms_ - lead_ms_; }

    int64_t alive_ms_;
    int64_t lead_ms_;
    int64_t tick_ms_;  // last data, or the start of the run
    bool alive_ = true;
    bool incomplete_ = false;
    int64_t incomplete_since_ms_ = 0;  // when the incomplete frame began
};

}  // namespace velmora
