// The dispatch engine of the quote clients: turns accepted frames into
// records, files reply rows as pending replies, moves them into the reply
// queues at the end marker of a reply, and hands pushed records to the user's
// callbacks. Installed as the C++ frame sink of the client's stream link, it
// cuts and decodes a batch without the GIL and takes the GIL once per batch
// to build records and call back. Per-client differences live in the kind table.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/quote_body.hpp"
#include "engine/client_sink.hpp"
#include "py/row_records.hpp"

namespace velmora::engine {

struct QuoteKind {
    std::array<const char*, 3> codes;  // format codes of its packages (unused: nullptr)
    size_t record;                     // the record module's number of its record
    const char* pending;               // attribute: the reply being received
    const char* queue;                 // attribute: its reply queue
    const char* callback;              // attribute: its push callback
};

class QuoteDispatch final : public ClientSink {
public:
    // Holds the client weakly: the client owns the link that owns the sink.
    QuoteDispatch(std::span<const QuoteKind> kinds, const py::RowRecords& records, nb::handle client);
    // May run on the link's thread: takes the GIL to drop its references.
    ~QuoteDispatch() override;

    // The link's receive thread, without the GIL.
    void on_frames(std::span<const std::string_view> frames) override;
    // The same with the GIL held (the Python-level message handler).
    void dispatch(std::span<const std::string_view> frames) override;
    void detach() override { detached_.store(true); }
    // Another client's callback may query this one.
    bool delivering_here() const override;
    std::string_view failure_prefix() const override { return kFailurePrefix; }

    // How the message handler reports a package it could not deliver.
    static constexpr std::string_view kFailurePrefix = "streamlink_on_message -Exception ";

private:
    enum class What { reply_row, reply_end, push_row, short_frame, bad_text, empty_package };
    struct Event {
        What what;
        size_t frame;
        size_t kind = 0;
        size_t first_field = 0, field_count = 0;
    };

    struct Batch {
        std::vector<Event> events;
        std::vector<std::string_view> fields;
        std::vector<QuotePackage> packages;
    };
    class ThreadBatch;

    // Without the GIL: the events of a batch, in order.
    void cut(std::span<const std::string_view> frames, Batch& batch) const;
    // `from_link`: a detach stops the delivery (a direct call always delivers).
    void deliver(std::span<const std::string_view> frames, const Batch& batch, bool from_link);
    void deliver_one(nb::handle client, const Event& e, std::span<const std::string_view> frames,
                     const Batch& batch);
    std::optional<size_t> find_kind(std::string_view code) const;

    struct Names {
        nb::str pending, queue, callback;
    };

    std::span<const QuoteKind> kinds_;
    std::vector<Names> names_;
    std::vector<std::pair<std::string_view, size_t>> codes_;  // format code -> kind
    const py::RowRecords& records_;
    nb::object client_ref_;  // weakref
    std::atomic<bool> detached_{false};
};

}  // namespace velmora::engine
