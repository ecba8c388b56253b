// One deadline for a whole web exchange. The HTTP library bounds each wait on
// a socket, not the exchange: a server that trickles a byte now and then
// would hold a call for ever. While an ExchangeDeadline is alive on a thread,
// every socket that thread connects is watched, and once the time is up it
// is shut down, which ends whatever read or write is waiting on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "py/common.hpp"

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
    // The time ran out, or the exchange's owner ended it early.
    bool expired() const { return bounded_ && (ended_.load() || SteadyClock::now() >= deadline_); }
    // Seconds left (0 once expired); only when bounded.
    double remaining_seconds() const;

    // Called when this thread connects a socket (by the audit hook); touches
    // no Python object.
    void watch(int fd);

    // Once per process, at module init: the audit hook that reports connects.
    static void install_connect_hook();

    // GIL held: the exchange is made by `owner` (a link), which may end it early.
    void belongs_to(PyObject* owner);
    // GIL held: the time of every exchange under way that `owner` made is up
    // now (its session has ended): its sockets are shut down.
    static void end_all_of(PyObject* owner);

private:
    void run_watchdog();
    // The sockets are shut down; `mutex_` held. Touches no Python object.
    void shut_locked();

    bool bounded_;
    SteadyClock::time_point deadline_;
    ExchangeDeadline* outer_;         // a deadline already active on this thread
    PyObject* owner_ = nullptr;       // borrowed: the link whose call holds it
    std::atomic<bool> ended_{false};  // ended early by its owner

    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;     // the exchange is over: the watchdog leaves
    bool shut_ = false;         // the time ran out: sockets are shut down
    std::vector<int> watched_;  // duplicates, so a descriptor number reused
                                // by someone else is never shut down
    std::thread watchdog_;
};

}  // namespace velmora::weblink
