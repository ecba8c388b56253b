#include "py/gil.hpp"

namespace velmora::py {

void detail::come_back(PyThreadState* saved, bool finalizing_here) {
    if (!finalizing_here && interpreter_finalizing()) park_until_exit();
    // Not from a destructor (noexcept): the interpreter ends a thread that
    // finalizing overtakes while it waits for the GIL by unwinding it.
    parking_if_ended([&] { PyEval_RestoreThread(saved); });
}

std::unique_lock<std::mutex> lock_without_gil(std::mutex& mutex) {
    std::unique_lock lock(mutex, std::defer_lock);
    without_gil([&] { lock.lock(); });
    return lock;
}

GilTurns::GilTurns() {
    double seconds = nb::cast<double>(import("sys").attr("getswitchinterval")());
    period_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(2 * seconds));
    next_ = std::chrono::steady_clock::now() + period_;
}

void GilTurns::hand_over() {
    without_gil([] {});
    next_ = std::chrono::steady_clock::now() + period_;
}

}  // namespace velmora::py
