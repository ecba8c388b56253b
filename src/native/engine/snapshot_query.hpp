// The snapshot-query engine of the quote clients: one request frame out, one
// answer taken from the reply queue of its kind, within the client's
// `timeoutinterval`. Queries of one kind run one at a time, the queue is
// emptied before the request goes out, and an answer about another product
// is passed over while time remains, so every answer matches its question.
// Replies of one kind come back in request order on one connection, so a
// query also passes over the reply ends still owed to earlier queries that
// timed out (an end marker names no product: only counting tells it apart).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "engine/client_sessions.hpp"
#include "engine/service_client.hpp"
#include "py/arguments.hpp"
#include "py/common.hpp"

namespace velmora::engine {

struct SnapshotQuery {
    const char* tag;                    // begins the log lines: tag + product + " begin"
    const char* response_suffix;        // between the product and the answer in the response line
    const char* timeout_text;           // reported when no answer comes in time
    const char* failure_prefix;         // reported before the text of any other failure
    const char* response;               // name of the response record class in the client's module
    const char* product_field;          // field of the answer that names its product
    bool empty_is_success;              // an answer without data is a success
    const char* begin_word = " begin";  // ends the begin line
    bool empty_ends_wait = true;        // an answer without data (a reply without the kind) ends the wait
    bool empty_is_timeout = false;      // ... as a time-out: nothing of the kind came
};

// Optional parts of a query: a check made once the link is up and before the
// request is built (the outcome text of a refusal, reported to nobody),
// whether an answer is about what was asked (default: its `product_field`
// names `productid`, blanks stripped), and how the request goes out (default:
// `admission.send`, on the line of the session the query was let in to),
// given the query's time-out.
struct QueryHooks {
    // Arguments that must be texts: another kind ends the query with its
    // failure outcome before anything else runs.
    std::span<const py::TextArgument> texts;
    std::function<std::optional<nb::object>()> check;
    std::function<bool(nb::handle answer)> matches;
    std::function<void(const Admission& admission, nb::handle frame, double timeout)> send;
};

// The queries of one kind of one client.
class QueryLane {
public:
    // Without the GIL: waits for the kind's turn (one query at a time) under
    // session `session` of `sessions`; false when the session ends first.
    bool take_turn_without_gil(ClientSessions& sessions, uint64_t session) {
        return sessions.take_turn_without_gil(turn_taken_, session);
    }
    // Any thread, with the GIL or without; touches no Python object.
    void give_turn(ClientSessions& sessions) { sessions.give_turn(turn_taken_); }

    // During the turn: the reply ends owed on connection `connection`, after
    // those that took longer than a further time-out are forgotten.
    size_t owed(uint64_t connection);
    // During the turn: `count` owed replies arrived (taken or emptied out).
    void arrived(size_t count);
    // During the turn: a query gave up waiting; its reply, if it ever comes,
    // is forgotten after `forget_after` seconds.
    void timed_out(uint64_t connection, double forget_after);

    // Without a lock (the dispatch asks on the receive thread): whether a
    // reply of this kind is awaited on connection `connection`, by a query
    // waiting now or as one owed there (nothing is owed on a newer line, nor
    // once the owed replies are due to be forgotten).
    bool awaited(uint64_t connection) const {
        return waiting_.load() > 0 || (owed_on_.load() == connection &&
                                       SteadyClock::now().time_since_epoch().count() < owed_until_.load());
    }
    // A query waits for its reply while this lives.
    struct Waiting {
        explicit Waiting(QueryLane& lane) : lane_(lane) { lane_.waiting_.fetch_add(1); }
        ~Waiting() { lane_.waiting_.fetch_sub(1); }
        QueryLane& lane_;
    };

private:
    using SteadyClock = std::chrono::steady_clock;
    bool turn_taken_ = false;                        // guarded by the client's sessions
    std::deque<SteadyClock::time_point> forget_at_;  // one per owed reply, oldest first
    uint64_t connection_ = 0;
    // Mirror what the dispatch may read.
    void mirror_owed();
    std::atomic<size_t> waiting_{0};
    std::atomic<uint64_t> owed_on_{0};
    std::atomic<SteadyClock::rep> owed_until_{0};  // when the last owed reply is forgotten (0: none owed)
};

// Where a query runs.
struct QueryTarget {
    nb::handle client, module;
    const char* queue;                        // attribute: the reply queue of the kind
    QueryLane& lane;                          // the kind's lane
    ClientSessions& sessions;                 // the client's sessions, ended by its close
    const std::atomic<uint64_t>& connection;  // counts the client's connections
    bool on_reply_thread;                     // the caller delivers the client's replies
    // false: the replies owed to earlier queries never reach the queue
    // without data (the dispatch tells them apart), so the lane counts none.
    bool counts_owed = true;
};

// Runs one query on the caller's thread and returns its response record.
// `request` builds the request frame (it runs after the permission and link
// checks). A logout while the query waits for its turn or its reply ends
// the wait at once with the answer of a client that is not enabled. A caller on the thread that delivers the
// client's replies (a push callback) would only stall it: the query then ends at once with the time-out
// outcome. `productid` is what the log lines show after the tag.
nb::object run_snapshot_query(const QueryTarget& target, const SnapshotQuery& query, nb::handle productid,
                              const std::function<nb::object()>& request, const QueryHooks& hooks = {});

// Empties a `queue.Queue` (the client's reply queues at close); returns how
// many items it held.
size_t clear_queue(nb::handle queue);

}  // namespace velmora::engine
