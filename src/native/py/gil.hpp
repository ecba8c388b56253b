// Taking and leaving the GIL. Leaving it: around blocking calls, and around
// waits for a lock whose holder may need the GIL to finish. Taking it, one
// idiom everywhere, "take the GIL or park": a thread that finds another
// thread finalizing the interpreter must not take the GIL (the interpreter
// would end it, py/thread_end.hpp): it parks until the process ends instead.
// No destructor takes the GIL: what an object that any thread may release
// owns of Python is held as an AnyThreadRef.
#pragma once

#include <chrono>
#include <mutex>
#include <type_traits>
#include <utility>

#include "py/common.hpp"
#include "py/interpreter_internals.hpp"  // interpreter_finalizing: no thread but the
                                         // one finalizing may call into Python after it
#include "py/thread_end.hpp"

namespace velmora::py {

namespace detail {
// Takes the GIL back for `saved`, the thread state this thread left it with;
// parks instead where the interpreter would end the thread.
void come_back(PyThreadState* saved, bool finalizing_here);
}  // namespace detail

// Takes the GIL for its scope, from a thread that does not hold it (a link
// thread that left it); parks instead where the interpreter would end the
// thread: finalizing has begun, or begins while it waits for the GIL.
class GilOrPark {
public:
    GilOrPark();  // without the GIL
    ~GilOrPark() { PyGILState_Release(state_); }
    GilOrPark(const GilOrPark&) = delete;
    GilOrPark& operator=(const GilOrPark&) = delete;

private:
    PyGILState_STATE state_;
};

// An owned reference that its owner may drop on any thread, GIL or not (a
// frame sink's last owner may be a link thread that left the GIL). Dropped
// at once by a thread holding the GIL, else handed to the interpreter, which
// drops it at its next turn with the GIL; left to the process once the
// interpreter finalizes. Never takes the GIL; read it with the GIL held.
class AnyThreadRef {
public:
    AnyThreadRef() = default;
    explicit AnyThreadRef(nb::object held) : held_(held.release().ptr()) {}
    ~AnyThreadRef() { drop(held_); }
    AnyThreadRef(const AnyThreadRef&) = delete;
    AnyThreadRef& operator=(const AnyThreadRef&) = delete;
    nb::handle get() const { return held_; }

private:
    static void drop(PyObject* held);  // any thread
    PyObject* held_ = nullptr;
};

// Runs `body` (which must not touch Python) with the GIL released; returns
// what it returns, if anything. Coming back, a thread parks if another thread
// began to finalize the interpreter meanwhile, or begins while it waits for
// the GIL. Once finalizing has begun, only the finalizing thread can hold the
// GIL: so this thread, holding it here, is that one if finalizing has begun.
template <typename Body>
decltype(auto) without_gil(Body&& body) {
    const bool finalizing_here = interpreter_finalizing();
    PyThreadState* saved = PyEval_SaveThread();
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            std::forward<Body>(body)();
            detail::come_back(saved, finalizing_here);
        } else {
            auto result = std::forward<Body>(body)();
            detail::come_back(saved, finalizing_here);
            return result;
        }
    } catch (...) {
        detail::come_back(saved, finalizing_here);
        throw;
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
