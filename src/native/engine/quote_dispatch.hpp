// The dispatch engine of the quote clients: turns accepted frames into
// records, files reply rows as pending replies (or straight into their queue),
// moves them into the reply queues at the end of a reply, and hands pushed
// records to the user's callbacks. Installed as the C++ frame sink of the
// client's stream link, it cuts and decodes a batch without the GIL and takes
// the GIL once per batch to build records and call back. What differs between
// clients is data: the protocol (core/quote_protocol.hpp) and the kind table.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/quote_protocol.hpp"
#include "engine/client_sink.hpp"
#include "py/guard.hpp"
#include "py/row_records.hpp"

namespace velmora::engine {

// The most replies a reply queue holds. Replies are queued only while a query
// awaits them, so a queue stays short; the cap is the backstop against a peer
// that floods one nonetheless (beyond it, replies are dropped).
inline constexpr size_t kReplyQueueCap = 10'000;

// One data kind of a quote client. Several kinds may share a queue (the
// listed and over-the-counter replies of the stock client).
struct QuoteKind {
    std::array<const char*, 3> codes;  // format codes of its rows (unused: nullptr)
    size_t record;                     // the record module's number of its record
    const char* queue;                 // attribute: its reply queue
    const char* pending;               // attribute: the reply being received; nullptr: rows go
                                       // straight to the queue
    const char* callback;              // attribute: its push callback
};

// What a quote client module keeps (py/module_state.hpp): itself, for the
// names its client reads at call time, and its record module's row
// constructors. Each module derives its own state struct from it.
struct QuoteModuleState {
    nb::object module;
    const py::RowRecords* records = nullptr;
    // At module init: `m` and the row records of `record_module`.
    void bind(nb::module_ m, const char* record_module) {
        module = m;
        records = &py::import_row_records(py::import(record_module));
    }
};

class QuoteDispatch final : public ClientSink {
public:
    // Whether a reply of kind `k` (its number in the kind table) is awaited
    // by a query; asked on the receive thread, with the GIL held.
    using Awaited = std::function<bool(size_t k)>;
    // Where replies carry no kind (they end for all kinds at once): given the
    // reply's record of each kind (None where it has none), the kinds of the
    // queries it answers; none when no query awaits it. On the receive
    // thread, with the GIL held.
    using AnsweredKinds = std::function<std::vector<size_t>(std::span<const nb::object> records)>;

    // Holds the client weakly: the client owns the link that owns the sink.
    // `protocol`, `kinds` and `records` outlive the sink. With `awaited`, a
    // reply of a kind that no query awaits is dropped instead of queued. With
    // `answered_kinds`, a reply that ends for all kinds reaches the queues of
    // the kinds it answers only (with None where it has no record of one).
    QuoteDispatch(const QuoteProtocol& protocol, std::span<const QuoteKind> kinds,
                  const py::RowRecords& records, nb::handle client, Awaited awaited = {},
                  AnsweredKinds answered_kinds = {});
    // May run on the link's thread: takes the GIL to drop its references.

    // The link's receive thread, without the GIL.
    void on_frames(std::span<const std::string_view> frames) override;
    // The same with the GIL held (the Python-level message handler).
    void dispatch(std::span<const std::string_view> frames) override;
    void detach() override { detached_.store(true); }
    // Another client's callback may query this one.
    bool delivering_here() const override;
    std::string_view failure_prefix() const override { return protocol_.failure_prefix; }

private:
    enum class What { reply_row, reply_end, reply_end_all, push_row, short_frame, bad_text, bad_package };
    struct Event {
        What what;
        uint32_t frame;
        uint32_t kind = 0;
        uint32_t item = 0;  // its item in the batch's tokens (rows, reply ends, malformed packages)
    };

    struct Batch {
        std::vector<Event> events;
        BodyTokens tokens;
        std::vector<std::string> decoded;     // per frame, when the body needs decoding
        std::vector<std::string_view> found;  // the fields of the record being built
    };
    class ThreadBatch;

    // Without the GIL: the events of a batch, in order.
    void cut(std::span<const std::string_view> frames, Batch& batch) const;
    void cut_body(std::string_view body, size_t frame, bool push, Batch& batch) const;
    // `from_link`: a detach stops the delivery (a direct call always delivers).
    void deliver(std::span<const std::string_view> frames, Batch& batch, bool from_link);
    void deliver_one(nb::handle client, const Event& e, std::span<const std::string_view> frames,
                     Batch& batch);
    std::optional<size_t> find_kind(std::string_view code) const;
    // Reports a package that could not be delivered: what went wrong there,
    // or what the user's callback raised.
    enum class Raiser { delivery, user };
    void report_failure(nb::handle client, const py::Failure& failure,
                        Raiser raiser = Raiser::delivery) const;
    // Queues `record` as the reply of kind `k`, unless nobody awaits it or its
    // queue is full (logged once per burst of drops).
    void queue_reply(nb::handle client, size_t k, nb::handle record);
    // A reply frame that failed: the reply being received is incomplete.
    void forget_pending(nb::handle client) const;

    struct Names {
        // Kept for the process (py::static_name); pending: empty when the kind has none.
        nb::handle queue, pending, callback;
    };

    // The push callback of kind `k`, as getattr(client, name) gives it.
    nb::object callback(nb::handle client, size_t k);
    // Where a kind's callback was last found: a plain value of the client's
    // instance dict or of its class. While both version tags stand, that value
    // is still what getattr gives (py/interpreter_internals.hpp); descriptors and
    // classes with their own attribute access are looked up every time.
    struct SeenCallback {
        PyTypeObject* type = nullptr;
        unsigned int type_tag = 0;  // 0: nothing seen
        PyObject* dict = nullptr;
        uint64_t dict_tag = 0;
        PyObject* value = nullptr;  // borrowed: the dict or the class holds it while the tags stand
    };
    void remember_callback(nb::handle client, size_t k, nb::handle value);

    const QuoteProtocol& protocol_;
    std::span<const QuoteKind> kinds_;
    std::vector<Names> names_;
    std::vector<SeenCallback> seen_callbacks_;                // by kind; used with the GIL held
    std::vector<std::pair<std::string_view, size_t>> codes_;  // format code -> kind
    std::vector<size_t> queue_of_;                            // kind -> the first kind of its queue
    std::vector<bool> overflowing_;  // by queue (first kind): dropping since it was last below the cap
    const py::RowRecords& records_;
    Awaited awaited_;
    AnsweredKinds answered_kinds_;
    std::atomic<bool> detached_{false};
};

}  // namespace velmora::engine
