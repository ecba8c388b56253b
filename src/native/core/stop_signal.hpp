// A one-shot signal that cuts short every wait of one link run (close, a
// server switch): readiness waits watch its descriptor, sleeps wait on it.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Any thread; idempotent.
    void trigger();
    bool triggered() const { return triggered_.load(std::memory_order_acquire); }

    // Readable once triggered; for poll().
    int fd() const { return fd_; }

    // Sleeps until the monotonic deadline (milliseconds); false when woken
    // by trigger() instead.
    bool sleep_until(int64_t deadline_ms) const;

private:
    int fd_;
    std::atomic<bool> triggered_{false};
};

}  // namespace velmora
