// close() on a daemon thread. Once the last link thread has ended, the
// interpreter may begin finalizing, and a daemon thread that takes the GIL
// back after that is unwound by the runtime, fatally if C++ frames such as
// close() are on its stack. So while a daemon thread is inside close(), link
// threads that end wait here until it has done its last work on the GIL.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::streamlink {

class CloseGate {
public:
    void enter() {
        std::lock_guard lock(mutex_);
        ++inside_;
    }
    void leave() {
        std::lock_guard lock(mutex_);
        --inside_;
        cleared_.notify_all();
    }
    bool occupied() const {
        std::lock_guard lock(mutex_);
        return inside_ > 0;
    }
    // Without the GIL. Bounded, so a close() stuck in a callback cannot hold
    // the link's threads forever.
    void wait_until_clear() const {
        std::unique_lock lock(mutex_);
        cleared_.wait_for(lock, std::chrono::seconds(5), [&] { return inside_ == 0; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cleared_;
    int inside_ = 0;
};

}  // namespace velmora::streamlink
