/*
 * Works in two passes. The first reduces a batch of frames to a flat list of events in frame order
 * and touches no Python object. The second replays that list with the GIL held, setting pending
 * attributes, filling queues and calling push callbacks. Events refer to frames and tokens by
 * index, so the frames and the batch must stay unchanged until the second pass returns. A failure
 * is thrown out of the single event's delivery and caught around it, so it is also the signal that
 * a reply frame is incomplete.
 */
#include "engine/quote_dispatch.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/ascii.hpp"
#include "core/quote_body.hpp"
#include "engine/service_client.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/guard.hpp"
#include "py/interpreter_internals.hpp"
#include "py/text.hpp"
#include "py/thread_end.hpp"
#include "py/threads.hpp"

namespace velmora::engine {

namespace {

// The sinks delivering on this thread, innermost last (a callback of one
// client may hand frames to another).
thread_local std::vector<const QuoteDispatch*> t_delivering;

// Scopes nest strictly on a thread, so the pop removes this scope's own entry, also when an
// exception unwinds through the delivery.
struct DeliveringScope {
    explicit DeliveringScope(const QuoteDispatch* sink) { t_delivering.push_back(sink); }
    ~DeliveringScope() { t_delivering.pop_back(); }
};

// The empty handle is what later is_valid() tests read as "this kind has no pending attribute".
nb::handle static_name_or_none(const char* name) { return name ? py::static_name(name) : nb::handle(); }

}  // namespace

// A kind's position in the table is its key throughout: names_, queue_of_ and seen_callbacks_ are
// all indexed by it.
QuoteDispatch::QuoteDispatch(const QuoteProtocol& protocol, std::span<const QuoteKind> kinds,
                             const py::RowRecords& records, nb::handle client, Awaited awaited,
                             AnsweredKinds answered_kinds)
    : ClientSink(client),
      protocol_(protocol),
      kinds_(kinds),
      records_(records),
      awaited_(std::move(awaited)),
      answered_kinds_(std::move(answered_kinds)) {
    for (size_t k = 0; k < kinds.size(); ++k) {
        names_.push_back({py::static_name(kinds[k].queue), static_name_or_none(kinds[k].pending),
                          py::static_name(kinds[k].callback)});
        // codes_ keeps views of the table's strings, not copies, so those strings must outlive the
        // sink.
        for (const char* code : kinds[k].codes)
            if (code) codes_.emplace_back(code, k);
        // Ends at k at the latest, where the kind matches itself. Queues A, B, A give 0, 1, 0, so
        // the first and third kinds share one overflow flag.
        size_t first = 0;
        while (std::strcmp(kinds[first].queue, kinds[k].queue) != 0) ++first;
        queue_of_.push_back(first);
    }
    overflowing_.assign(kinds.size(), false);
    seen_callbacks_.resize(kinds.size());
}

// Searches the whole stack, not just its top, because an outer delivery of this sink may be
// waiting beneath another client's.
bool QuoteDispatch::delivering_here() const {
    return std::find(t_delivering.begin(), t_delivering.end(), this) != t_delivering.end();
}

// The first match in table order wins, should two kinds list the same code.
std::optional<size_t> QuoteDispatch::find_kind(std::string_view code) const {
    // Every row asks: codes are a few bytes, compared inline.
    for (const auto& [c, k] : codes_)
        if (same_bytes(code, c)) return k;
    return std::nullopt;
}

void QuoteDispatch::cut(std::span<const std::string_view> frames, Batch& batch) const {
    batch.events.clear();
    batch.tokens.items.clear();
    // Sized once before the loop: growing it later could move strings that body views already
    // point into.
    if (protocol_.decode) batch.decoded.resize(frames.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        std::string_view frame = frames[f];
        // A frame of exactly the header's length passes, with an empty body. The read of frame[0]
        // below relies on header_length being at least 1.
        if (frame.size() < protocol_.header_length) {
            batch.events.push_back({What::short_frame, uint32_t(f)});
            continue;
        }
        auto head = static_cast<unsigned char>(frame[0]);
        if (head != protocol_.reply_head && head != protocol_.push_head) continue;
        // The end mark closes the frame; it is no part of the last field.
        std::string_view body = frame.substr(protocol_.header_length);
        // Clamped because remove_suffix beyond the size is undefined; a body shorter than the end
        // mark becomes empty.
        body.remove_suffix(std::min(body.size(), protocol_.end_length));
        if (protocol_.decode) {
            if (!protocol_.decode(body, batch.decoded[f])) {
                batch.events.push_back({What::bad_text, uint32_t(f)});
                continue;
            }
            body = batch.decoded[f];
        } else if (!is_utf8(body)) {
            batch.events.push_back({What::bad_text, uint32_t(f)});
            continue;
        }
        cut_body(body, f, head == protocol_.push_head, batch);
    }
}

void QuoteDispatch::cut_body(std::string_view body, size_t frame, bool push, Batch& batch) const {
    BodyTokens& tokens = batch.tokens;
    // Tokens pile up over all frames of the batch, so this frame's items start here: after 5
    // earlier items, the loop begins at 5.
    size_t first = tokens.items.size();
    protocol_.grammar(protocol_.syntax, body, push, tokens);
    for (size_t i = first; i < tokens.items.size(); ++i) {
        const BodyItem& item = tokens.items[i];
        // Starts out as a malformed package, and the cases below overwrite that. Events without a
        // kind keep 0, which deliver_one still uses as an index.
        Event e{What::bad_package, uint32_t(frame), 0, uint32_t(i)};
        switch (item.type) {
            case BodyItem::Type::malformed:
                break;
            case BodyItem::Type::end_of_all:
                // Pushed rows go to the callback one by one and leave nothing pending, so an end
                // mark in a push has nothing to close.
                if (push) continue;
                e.what = What::reply_end_all;
                break;
            case BodyItem::Type::end_of_kind:
            case BodyItem::Type::row: {
                bool end = item.type == BodyItem::Type::end_of_kind;
                if (push && end) continue;
                std::optional<size_t> kind = find_kind(item.code);
                if (!kind) continue;  // a code the client does not take
                e.what = push ? What::push_row : end ? What::reply_end : What::reply_row;
                e.kind = uint32_t(*kind);
                break;
            }
        }
        batch.events.push_back(e);
    }
}

// The batch of the calling thread, reused from call to call. Never one per
// sink: after a server switch the former line's receive thread may still be
// delivering while the new line's thread cuts. A call from inside a callback
// (one that dispatches again) gets a batch of its own.
class QuoteDispatch::ThreadBatch {
public:
    // outer_ reads the flag before the body sets it, so only the first lease on a thread sees it
    // clear.
    ThreadBatch() : outer_(!busy_) { busy_ = true; }
    ~ThreadBatch() {
        // If a nested lease cleared the flag, the next dispatch inside the same callback would
        // take reused_ while the outer delivery is still walking it.
        if (outer_) busy_ = false;
    }
    Batch& get() { return outer_ ? reused_ : nested_; }

private:
    static thread_local Batch reused_;
    static thread_local bool busy_;
    bool outer_;
    Batch nested_;
};

thread_local QuoteDispatch::Batch QuoteDispatch::ThreadBatch::reused_;
thread_local bool QuoteDispatch::ThreadBatch::busy_ = false;

void QuoteDispatch::on_frames(std::span<const std::string_view> frames) {
    if (detached_.load()) return;
    ThreadBatch lease;
    Batch& batch = lease.get();
    cut(frames, batch);  // without the GIL
    // Spares taking the GIL for batches that hold nothing for this client.
    if (batch.events.empty()) return;
    py::GilOrPark gil;
    deliver(frames, batch, true);
}

void QuoteDispatch::dispatch(std::span<const std::string_view> frames) {
    ThreadBatch lease;
    cut(frames, lease.get());
    deliver(frames, lease.get(), false);
}

void QuoteDispatch::deliver(std::span<const std::string_view> frames, Batch& batch, bool from_link) {
    // An owned reference for the whole batch, so the client stays alive even if a callback drops
    // the others.
    nb::object client = this->client();
    if (client.is_none()) return;
    DeliveringScope scope(this);
    const std::vector<Event>& events = batch.events;
    bool frame_failed = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        // Asked again before each event, since a callback of this very batch may have led to the
        // detach.
        if (from_link && detached_.load()) return;
        // Each package in its own guard: one bad package or raising callback
        // is reported and the rest of the frame is still delivered.
        auto failure = py::guard([&] { deliver_one(client, e, frames, batch); });
        if (failure) {
            frame_failed = true;
            report_failure(client, *failure);
            // A reply row that goes straight to its queue answers one query
            // even when it cannot be read: an empty answer takes its place,
            // so the queries' count of the replies still owed stays right.
            if (e.what == What::reply_row && !names_[e.kind].pending.is_valid())
                if (auto lost = py::guard([&] { queue_reply(client, e.kind, nb::none()); }))
                    report_failure(client, *lost);
        }
        // Events are in frame order, so a change of number ends a frame: for frames 0, 0, 2 the
        // second and third events are the last of theirs.
        bool frame_done = i + 1 == events.size() || events[i + 1].frame != e.frame;
        if (!frame_done) continue;
        std::string_view frame = frames[e.frame];
        // Forgetting waits for the frame's last event, so rows delivered after the failed one
        // leave no partial reply behind. The empty check matters because a short frame may have no
        // first byte.
        if (frame_failed && protocol_.failure_forgets_reply && !frame.empty() &&
            static_cast<unsigned char>(frame[0]) == protocol_.reply_head)
            if (auto failed = py::guard([&] { forget_pending(client); })) report_failure(client, *failed);
        frame_failed = false;
    }
}

void QuoteDispatch::report_failure(nb::handle client, const py::Failure& failure, Raiser raiser) const {
    auto report_failure = py::guard([&] {
        if (raiser == Raiser::user) return report_raised(client, protocol_.failure_prefix, failure);
        report(client, std::string(protocol_.failure_prefix) + failure.text);
    });
    // The error hook or the logger may raise in turn; that second failure goes to the link's
    // handler instead of ending the delivery loop.
    if (report_failure) pass_to_link(client, *report_failure);
}

void QuoteDispatch::queue_reply(nb::handle client, size_t k, nb::handle record) {
    if (awaited_ && !awaited_(k)) return;  // nobody asked: queues never grow by themselves
    nb::object queue = client.attr(names_[k].queue);
    size_t q = queue_of_[k];
    // With 9,999 replies waiting one more is accepted; at 10,000 it is dropped.
    if (nb::cast<size_t>(queue.attr("qsize")()) >= kReplyQueueCap) {
        // The flag belongs to the queue, not the kind, so two kinds flooding a shared queue log
        // one line until a reply fits again.
        if (!overflowing_[q]) log(client, std::string(kinds_[k].queue) + " full: replies dropped");
        overflowing_[q] = true;
        return;
    }
    overflowing_[q] = false;
    py::call_parking(queue.attr("put"), record);  // may wait for the queue's lock
}

void QuoteDispatch::forget_pending(nb::handle client) const {
    for (const Names& kind : names_)
        if (kind.pending.is_valid()) nb::setattr(client, kind.pending, nb::none());
}

void QuoteDispatch::deliver_one(nb::handle client, const Event& e, std::span<const std::string_view> frames,
                                Batch& batch) {
    std::string_view frame = frames[e.frame];
    // Looked up only on demand: short-frame and bad-text events have no item, and their index 0
    // may not exist.
    auto item = [&]() -> const BodyItem& { return batch.tokens.items[e.item]; };
    auto build = [&] {
        const BodyItem& row = item();
        return py::owned(records_.build(kinds_[e.kind].record, row.fields, row.key, batch.found));
    };
    const Names& names = names_[e.kind];
    switch (e.what) {
        case What::short_frame:  // raises the interpreter's own unpack error
            py::import("struct").attr("unpack")(protocol_.header_format,
                                                nb::bytes(frame.data(), frame.size()));
            return;
        case What::bad_text: {  // raises the interpreter's own decode error
            // Trims as cut() did: a 20-byte frame with a 13-byte header and a 1-byte end mark
            // leaves 6 bytes. The subtraction cannot wrap, because shorter frames became
            // short_frame events.
            size_t end = std::min(protocol_.end_length, frame.size() - protocol_.header_length);
            std::string_view body =
                frame.substr(protocol_.header_length, frame.size() - protocol_.header_length - end);
            nb::bytes(body.data(), body.size()).attr("decode")(protocol_.codec);
            return;
        }
        case What::bad_package:
            // Has to throw: no return follows, and control would otherwise run on into the reply
            // row case.
            py::raise_message(PyExc_IndexError, item().error);
        case What::reply_row:
            // A later row of the same kind replaces the pending record, so the end of the reply
            // queues the last one.
            if (names.pending.is_valid())
                nb::setattr(client, names.pending, build());
            else
                queue_reply(client, e.kind, build());
            return;
        case What::reply_end: {
            nb::object pending = client.attr(names.pending);
            // Cleared before queueing, so a reply that is dropped or fails in put cannot pass for
            // part of the next one. A reply without rows queues None.
            nb::setattr(client, names.pending, nb::none());
            queue_reply(client, e.kind, pending);
            return;
        }
        case What::reply_end_all: {
            // One slot per kind, so an index in this list is the kind's number for answered_kinds_
            // too.
            std::vector<nb::object> pending(names_.size(), nb::none());
            for (size_t k = 0; k < names_.size(); ++k) {
                if (!names_[k].pending.is_valid()) continue;
                pending[k] = client.attr(names_[k].pending);
                nb::setattr(client, names_[k].pending, nb::none());
            }
            // Without the hook, kinds that received no record are skipped; with it, a kind named
            // as answered is queued even when its record is None.
            if (!answered_kinds_) {
                for (size_t k = 0; k < pending.size(); ++k)
                    if (!pending[k].is_none()) queue_reply(client, k, pending[k]);
                return;
            }
            // Only to the queues of the queries it answers, as the snapshot
            // queries count them: the reply of a bid query is nothing to a
            // trade query waiting for its own.
            for (size_t k : answered_kinds_(pending))
                if (k < pending.size()) queue_reply(client, k, pending[k]);
            return;
        }
        case What::push_row: {
            nb::object on_push = callback(client, e.kind);
            if (on_push.is_none()) return;  // no record is built for nobody
            nb::object record = build();
            py::call_user(
                on_push, [&] { py::call_parking(on_push, record); },
                [&](const py::Failure& raised) { report_failure(client, raised, Raiser::user); });
            return;
        }
    }
}

nb::object QuoteDispatch::callback(nb::handle client, size_t k) {
    const SeenCallback& seen = seen_callbacks_[k];
    PyTypeObject* type = Py_TYPE(client.ptr());
    // A tag of 0 never matches, so an empty entry always takes the full lookup below, as does any
    // changed tag.
    if (seen.type_tag != 0 && type == seen.type && py::type_version(type) == seen.type_tag) {
        PyObject* dict = py::instance_dict(client.ptr());
        if (dict && dict == seen.dict && py::dict_version(dict) == seen.dict_tag)
            return nb::borrow(seen.value);
    }
    nb::object value = client.attr(names_[k].callback);
    remember_callback(client, k, value);
    return value;
}

void QuoteDispatch::remember_callback(nb::handle client, size_t k, nb::handle value) {
    SeenCallback& seen = seen_callbacks_[k];
    // Emptied first, so every early return below leaves the entry as "nothing seen".
    seen = {};
    PyTypeObject* type = Py_TYPE(client.ptr());
    PyObject* name = names_[k].callback.ptr();
    unsigned int plain_tag = 0;
    if (!py::plain_attribute_access(type, name, plain_tag, py::Access::read)) return;
    PyObject* in_class = py::type_lookup(type, name);         // tags the type if it has no tag
    // A plain function in the class is such a descriptor: each read gives a new bound method, so
    // there is no single value to keep.
    if (in_class && Py_TYPE(in_class)->tp_descr_get) return;  // a descriptor decides each time
    unsigned int type_tag = py::type_version(type);
    if (type_tag == 0) return;
    PyObject* dict = py::instance_dict(client.ptr());
    if (!dict || !PyDict_CheckExact(dict)) return;
    PyObject* in_dict = py::checked_result(PyDict_GetItemWithError(dict, name), nullptr);
    // The instance's own entry hides the class's. If neither is what getattr just returned, the
    // value came from elsewhere and is not kept.
    if ((in_dict ? in_dict : in_class) != value.ptr()) return;
    uint64_t dict_tag = py::dict_version(dict);
    // The type's tag is read again after the dict lookup, so the tags stored together describe one
    // unchanged state.
    if (dict_tag == 0 || py::type_version(type) != type_tag) return;
    seen = {type, type_tag, dict, dict_tag, value.ptr()};
}

}  // namespace velmora::engine
