// The snapshot-query engine of the quote clients: one request frame out, one
// answer taken from the reply queue of its kind, within the client's
// `timeoutinterval`. Queries of one kind run one at a time, the queue is
// emptied before the request goes out, and an answer about another product
// is passed over while time remains, so every answer matches its question.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "py/common.hpp"

namespace velmora::engine {

struct SnapshotQuery {
    const char* tag;                    // begins the log lines: tag + product + " begin"
    const char* response_suffix;        // between the product and the answer in the response line
    const char* timeout_text;           // reported when no answer comes in time
    const char* failure_prefix;         // reported before the text of any other failure
    const char* queue;                  // attribute: the reply queue of the kind
    const char* response;               // name of the response record class in the client's module
    const char* product_field;          // field of the answer that names its product
    bool empty_is_success;              // an answer without data is a success
    const char* begin_word = " begin";  // ends the begin line
};

// Optional parts of a query: a check made once the link is up and before the
// request is built (the outcome text of a refusal, reported to nobody), and
// whether an answer is about what was asked (default: its `product_field`
// names `productid`, blanks stripped).
struct QueryHooks {
    std::function<std::optional<nb::object>()> check;
    std::function<bool(nb::handle answer)> matches;
};

// Runs one query on the caller's thread and returns its response record.
// `request` builds the request frame (it runs after the permission and link
// checks). `productid` is what the log lines show after the tag. `serial` is the kind's lock.
// `on_reply_thread`: the caller is the thread that delivers the client's replies (a push callback), which
// waiting would only stall; the query then ends at once with the time-out outcome.
nb::object run_snapshot_query(nb::handle client, nb::handle module, const SnapshotQuery& query,
                              nb::handle productid, std::mutex& serial, bool on_reply_thread,
                              const std::function<nb::object()>& request, const QueryHooks& hooks = {});

// Empties a `queue.Queue` (the client's reply queues at close).
void clear_queue(nb::handle queue);

}  // namespace velmora::engine
