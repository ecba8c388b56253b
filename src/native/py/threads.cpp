#include "py/threads.hpp"

#include "py/operation.hpp"

namespace velmora::py {

nb::object start_thread(std::function<void()> body) {
    nb::object target = py::function([body = std::move(body)]() { body(); });
    nb::object thread = import("threading").attr("Thread")(nb::arg("target") = target);
    call_parking(thread.attr("start"));  // waits, without the GIL, for the thread to run
    return thread;
}

bool is_current_thread(nb::handle thread) { return import("threading").attr("current_thread")().is(thread); }

bool join_unless_current(nb::handle thread, double timeout_seconds) {
    if (!thread.is_valid() || thread.is_none() || is_current_thread(thread)) return false;
    if (thread.attr("ident").is_none()) return false;  // never started
    // The interpreter may end this thread when the join gives the GIL back.
    if (timeout_seconds < 0)
        call_parking(thread.attr("join"));
    else
        call_parking(thread.attr("join"), nb::float_(timeout_seconds));
    return true;
}

}  // namespace velmora::py
