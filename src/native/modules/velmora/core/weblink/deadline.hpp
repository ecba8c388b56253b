// One deadline for a whole web exchange. The HTTP library bounds each wait on
// a socket, not the exchange: a server that trickles a byte now and then
// would hold a call for ever. While an ExchangeDeadline is alive on a thread,
// every socket that thread connects is watched, and once the time is up it
// is shut down, which ends whatever read or write is waiting on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::weblink {

class ExchangeDeadline {
public:
    using SteadyClock = std::chrono::steady_clock;

    // GIL held. `seconds` (positive) from now; nothing, or an absurdly long
    // time, means no deadline.
    explicit ExchangeDeadline(std::optional<double> seconds);
    // GIL held (released while the watchdog stops).
    ~ExchangeDeadline();
    ExchangeDeadline(const ExchangeDeadline&) = delete;
    ExchangeDeadline& operator=(const ExchangeDeadline&) = delete;

    bool bounded() const { return bounded_; }
    bool expired() const { return bounded_ && SteadyClock::now() >= deadline_; }
    // Seconds left (0 once expired); only when bounded.
    double remaining_seconds() const;

    // Called when this thread connects a socket (by the audit hook); touches
    // no Python object.
    void watch(int fd);

    // Once per process, at module init: the audit hook that reports connects.
    static void install_connect_hook();

private:
    void run_watchdog();

    bool bounded_;
    SteadyClock::time_point deadline_;
    ExchangeDeadline* outer_;  // a deadline already active on this thread

    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;     // the exchange is over: the watchdog leaves
    bool shut_ = false;         // the time ran out: sockets are shut down
    std::vector<int> watched_;  // duplicates, so a descriptor number reused
                                // by someone else is never shut down
    std::thread watchdog_;
};

}  // namespace velmora::weblink
