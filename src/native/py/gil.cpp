#include "py/gil.hpp"

#include <vector>

namespace velmora::py {

GilOrPark::GilOrPark() {
    if (interpreter_finalizing()) park_until_exit();
    state_ = parking_if_ended([] { return PyGILState_Ensure(); });
}

namespace {

// References dropped without the GIL, waiting for the interpreter's turn.
// Never destroyed: a reference may be dropped after static destructors ran.
struct DroppedLater {
    std::mutex mutex;
    std::vector<PyObject*> held;
    bool drain_scheduled = false;
};

DroppedLater& dropped_later() {
    static auto* later = new DroppedLater;
    return *later;
}

// The interpreter's pending call: on the main thread, with the GIL.
int drain_dropped(void*) {
    std::vector<PyObject*> held;
    {
        std::lock_guard lock(dropped_later().mutex);
        held.swap(dropped_later().held);
        dropped_later().drain_scheduled = false;
    }
    for (PyObject* ref : held) Py_DECREF(ref);
    return 0;
}

}  // namespace

// Without the GIL, or with it.
void AnyThreadRef::drop(PyObject* held) {
    if (!held || interpreter_finalizing()) return;
    if (PyGILState_Check()) {
        Py_DECREF(held);
        return;
    }
    DroppedLater& later = dropped_later();
    std::lock_guard lock(later.mutex);
    later.held.push_back(held);
    // The interpreter's queue of pending calls is short: when it is full,
    // the next reference dropped asks again.
    if (!later.drain_scheduled) later.drain_scheduled = Py_AddPendingCall(drain_dropped, nullptr) == 0;
}

void detail::come_back(PyThreadState* saved, bool finalizing_here) {
    // As GilOrPark, for the thread state this thread left.
    if (!finalizing_here && interpreter_finalizing()) park_until_exit();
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
