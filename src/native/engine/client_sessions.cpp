/*
 * Lets the close of a client wake the calls waiting under it. A session is named by the number of
 * ends before it, so raising that count makes the name stale for all its holders. Turn waiters
 * sleep on a condition variable; queue readers get a marker instead.
 */
#include "engine/client_sessions.hpp"

#include <algorithm>

#include "py/errors.hpp"
#include "py/guard.hpp"

namespace velmora::engine {

void ClientSessions::end() {
    {
        std::lock_guard lock(mutex_);
        // Raised under the mutex although atomic: a waiter that had just tested its condition but
        // not yet slept would otherwise miss the notify.
        ended_.fetch_add(1);
    }
    changed_.notify_all();
    // A copy: a put may run Python code that lets the reader go meanwhile.
    std::vector<nb::object> queues;
    for (PyObject* queue : read_queues_) queues.push_back(nb::borrow(queue));
    for (const nb::object& queue : queues)
        if (auto failure = py::guard([&] { queue.attr("put_nowait")(ended_marker()); }))
            py::report_unraisable(failure->error, queue);
}

bool ClientSessions::take_turn_without_gil(bool& taken, uint64_t session) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !taken || ended(session); });
    // Tested before the turn is taken, so an ended session leaves a free turn untouched.
    if (ended(session)) return false;
    taken = true;
    return true;
}

void ClientSessions::give_turn(bool& taken) {
    {
        std::lock_guard lock(mutex_);
        taken = false;
    }
    changed_.notify_all();
}

nb::handle ClientSessions::ended_marker() {
    // Kept for the process; made under the GIL at the first call.
    static nb::handle marker = py::import("builtins").attr("object")().release();
    return marker;
}

ClientSessions::QueueRead::QueueRead(ClientSessions& sessions, nb::handle queue)
    : sessions_(sessions), queue_(queue) {
    sessions_.read_queues_.push_back(queue_.ptr());
}

ClientSessions::QueueRead::~QueueRead() {
    auto& queues = sessions_.read_queues_;
    // Erases one entry only: a queue with two readers is listed twice.
    queues.erase(std::find(queues.begin(), queues.end(), queue_.ptr()));
}

}  // namespace velmora::engine
