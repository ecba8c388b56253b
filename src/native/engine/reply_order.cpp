#include "engine/reply_order.hpp"

#include <algorithm>

#include "py/gil.hpp"

namespace velmora::engine {

void ReplyOrder::on_line(uint64_t connection) {
    if (connection != connection_) {
        asked_.clear();
        connection_ = connection;
    }
    auto now = SteadyClock::now();
    std::erase_if(asked_, [now](const Asked& a) { return a.forget_at <= now; });
}

uint64_t ReplyOrder::ask(const std::atomic<uint64_t>& connections, size_t kind, std::string contract,
                         double forget_after, const std::function<void()>& send) {
    constexpr double kLongest = 365 * 24 * 3600.0;  // beyond it the clock's count would overflow
    auto forget_at =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                 std::chrono::duration<double>(std::min(forget_after, kLongest)));
    std::unique_lock lock = py::lock_without_gil(mutex_);
    on_line(connections.load());
    uint64_t ticket = ++last_ticket_;
    asked_.push_back({ticket, kind, std::move(contract), forget_at});
    try {
        send();
    } catch (...) {
        asked_.pop_back();  // the lock kept the query last
        throw;
    }
    // A frame held for the login of a new line went out on that line,
    // where nothing asked before it is answered.
    if (uint64_t line = connections.load(); line != connection_) {
        Asked mine = std::move(asked_.back());
        asked_.clear();
        asked_.push_back(std::move(mine));
        connection_ = line;
    }
    return ticket;
}

void ReplyOrder::settled(uint64_t ticket) {
    std::unique_lock lock = py::lock_without_gil(mutex_);
    auto asked =
        std::find_if(asked_.begin(), asked_.end(), [ticket](const Asked& a) { return a.ticket == ticket; });
    if (asked != asked_.end()) asked->waiting = false;
}

std::vector<size_t> ReplyOrder::answered(uint64_t connection, std::optional<std::string_view> contract,
                                         std::span<const size_t> carried) {
    std::unique_lock lock = py::lock_without_gil(mutex_);
    on_line(connection);
    if (!contract) {
        // A reply about nothing cannot be told apart: it ends the oldest
        // query still waiting, and only where none waits is it taken for
        // a reply owed to one that stopped waiting.
        auto waiting = std::find_if(asked_.begin(), asked_.end(), [](const Asked& a) { return a.waiting; });
        if (waiting != asked_.end()) {
            size_t kind = waiting->kind;
            asked_.erase(waiting);
            return {kind};
        }
        if (!asked_.empty()) asked_.pop_front();  // the reply owed to the oldest
        return {};
    }
    auto about =
        std::find_if(asked_.begin(), asked_.end(), [&](const Asked& a) { return a.contract == *contract; });
    if (about == asked_.end()) return {};  // nobody asked about it: a stray costs no query its answer
    // Replies come in request order: the replies owed before it are not coming.
    about =
        asked_.erase(std::remove_if(asked_.begin(), about, [](const Asked& a) { return !a.waiting; }), about);
    Asked heard = std::move(*about);
    asked_.erase(about);
    if (heard.waiting) return {heard.kind};
    std::vector<size_t> kinds;
    for (size_t kind : carried) {
        auto waiting = std::find_if(asked_.begin(), asked_.end(), [&](const Asked& a) {
            return a.waiting && a.kind == kind && a.contract == *contract;
        });
        if (waiting == asked_.end()) continue;
        waiting->waiting = false;  // answered: the reply it asked for is owed
        kinds.push_back(kind);
    }
    return kinds;
}

}  // namespace velmora::engine
