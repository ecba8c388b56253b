// Which query a reply answers when every kind of query sends the same request
// and the replies carry no kind (the foreign feed): the server answers in
// request order on one connection, so the replies are matched to the queries
// asked, oldest first. A reply about a contract answers the oldest query still
// unanswered about it (the replies owed to queries asked before it are not
// coming); one about a contract no query asked about is a stray and answers
// nobody. A reply about nothing answers the oldest query still waiting, and
// only where none waits the oldest owed one. Its kind then decides the one
// queue that hears of it, so each kind counts only the replies it asked for:
// the replies still owed of a kind are those asked and not heard, past the
// query that asked.
// A reply owed to a query that stopped waiting still names its contract: its
// records answer the queries waiting about that contract, one each, by kind.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::engine {

class ReplyOrder {
public:
    // Asks on the line `connections` counts once `send` has run: records a
    // query of kind `kind` about `contract`, then runs `send`, in one step,
    // so the record order is the order on the line. A query whose reply has
    // not come `forget_after` seconds later is forgotten. Takes the lock
    // without the GIL. Returns the query's ticket.
    uint64_t ask(const std::atomic<uint64_t>& connections, size_t kind, std::string contract,
                 double forget_after, const std::function<void()>& send);
    // The query holding `ticket` stopped waiting: a reply to it is now owed.
    // Only that query: the next one of its kind may already have been asked.
    void settled(uint64_t ticket);

    // A reply about `contract` (none: about nothing) with records of the
    // kinds `carried` ended on `connection`: the kinds of the queries it
    // answers; none when no query awaits it. The query it is owed to takes it
    // whatever it carries; one that stopped waiting leaves it to the queries
    // waiting about the same contract for a kind it carries (their own
    // replies are then owed).
    std::vector<size_t> answered(uint64_t connection, std::optional<std::string_view> contract,
                                 std::span<const size_t> carried);

private:
    using SteadyClock = std::chrono::steady_clock;
    struct Asked {
        uint64_t ticket;
        size_t kind;
        std::string contract;
        SteadyClock::time_point forget_at;
        bool waiting = true;
    };
    // Under `mutex_`: nothing asked on an earlier line is awaited.
    void on_line(uint64_t connection);
    std::mutex mutex_;
    uint64_t connection_ = 0;
    uint64_t last_ticket_ = 0;
    std::deque<Asked> asked_;  // in request order
};

}  // namespace velmora::engine
