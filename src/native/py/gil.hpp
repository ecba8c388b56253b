// Leaving the GIL: around blocking calls, and around waits for a lock whose
// holder may need the GIL to finish. A link thread that finds the interpreter
// finalizing must not take the GIL again (the runtime is being torn down): it
// parks until the process ends instead.
#pragma once

#include <chrono>
#include <mutex>
#include <type_traits>
#include <utility>

#include "py/common.hpp"
#include "py/interpreter_internals.hpp"  // interpreter_finalizing: no thread but the
                                         // one finalizing may call into Python after it

namespace velmora::py {

[[noreturn]] void park_until_exit();

// What a thread does when it comes back from a GIL-free call to a
// finalizing interpreter: take the GIL again (the user's threads), or park
// (the link's own threads).
enum class OnFinalizing { retake, park };

// Runs `body` (which must not touch Python) with the GIL released; returns
// what it returns, if anything.
template <OnFinalizing on_finalizing = OnFinalizing::retake, typename Body>
decltype(auto) without_gil(Body&& body) {
    nb::gil_scoped_release unlocked;
    auto come_back = [] {
        if (on_finalizing == OnFinalizing::park && interpreter_finalizing()) park_until_exit();
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        std::forward<Body>(body)();
        come_back();
    } else {
        auto result = std::forward<Body>(body)();
        come_back();
        return result;
    }
}

// Locks `mutex`, waiting without the GIL: its holder may need the GIL to
// finish. Called with the GIL held; returns with it held.
std::unique_lock<std::mutex> lock_without_gil(std::mutex& mutex);

// Hands the GIL to the threads waiting for it now and then, from a long
// computation that runs no bytecode (between bytecodes the interpreter would
// do it itself). A waiting thread asks for the GIL once it has waited the
// switch interval; a release after that hands it over before this thread
// takes it back, while a release sooner may take it back first, and the
// waiter's wait begins again. So `now_and_then()` releases the GIL when two
// switch intervals have passed since it last did: another thread waits for
// at most about four intervals (20 ms by default).
class GilTurns {
public:
    GilTurns();  // GIL held: reads the interpreter's switch interval
    void now_and_then() {
        if (std::chrono::steady_clock::now() >= next_) hand_over();
    }

private:
    void hand_over();
    std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point next_;
};

}  // namespace velmora::py
