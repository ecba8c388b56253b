// The sessions of one client as the waits of its calls see them. Each
// close() ends the session under way; a call admitted under a session waits
// (for its kind's turn, for a reply) only while that session lasts, so a
// logout answers every waiting call at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "py/common.hpp"

namespace velmora::engine {

class ClientSessions {
public:
    // GIL held: names the session under way (how many ended before it).
    uint64_t current() const { return ended_.load(); }
    bool ended(uint64_t session) const { return ended_.load() != session; }

    // GIL held: a start is setting up the next session (its line not even
    // being opened yet); no call is let in to it until the start is over.
    void set_starting(bool starting) { starting_ = starting; }
    bool starting() const { return starting_; }

    // GIL held (close): ends the session under way. Every wait for a turn
    // under it gives up, and every queue a call reads under it gets
    // `ended_marker()`.
    void end();

    // Without the GIL: takes the turn `taken` (guarded here) once it is free;
    // false when session `session` ends first.
    bool take_turn_without_gil(bool& taken, uint64_t session);
    // Hands the turn on: any thread, with the GIL or without; touches no
    // Python object.
    void give_turn(bool& taken);

    // What a queue read under an ended session gets instead of a reply.
    static nb::handle ended_marker();

    // While it lives, a call of the session under way reads `queue` (GIL held).
    class QueueRead {
    public:
        QueueRead(ClientSessions& sessions, nb::handle queue);
        ~QueueRead();
        QueueRead(const QueueRead&) = delete;
        QueueRead& operator=(const QueueRead&) = delete;

    private:
        ClientSessions& sessions_;
        nb::handle queue_;
    };

private:
    std::mutex mutex_;  // the turns, and the end as the turns see it
    std::condition_variable changed_;
    std::atomic<uint64_t> ended_{0};
    bool starting_ = false;               // GIL held
    std::vector<PyObject*> read_queues_;  // GIL held; each held by its reader
};

}  // namespace velmora::engine
