// The order book of the order-message classes: the orders and fills that
// requests, replies, fills and error frames move, filed by sequence number,
// order number and network id; the replies already merged; the marks a
// request leaves, which the client can take back when its frame never left;
// and the lock that serialises them. A variant (domestic, foreign) is a table
// of message layouts and field copies plus the merge rules where the two
// truly differ.
#pragma once

#include <atomic>
#include <bitset>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/order_book_fields.hpp"
#include "engine/order_book_terms.hpp"
#include "engine/order_book_variant.hpp"

namespace velmora::engine {

// The order fields a request marks and a failed send restores, by their place
// in a request's marks.
enum class Mark : std::size_t { status_text, status_code, history, price, order_type, order_condition, note };
inline constexpr std::size_t kMarkCount = 7;
using MarkSet = std::bitset<kMarkCount>;
constexpr MarkSet mark_set(std::initializer_list<Mark> marks) {
    unsigned long long bits = 0;
    for (Mark m : marks) bits |= 1ULL << std::size_t(m);
    return MarkSet(bits);
}
// What a take-back restores: the status, the terms, or everything marked.
inline constexpr MarkSet kStatusMarks = mark_set({Mark::status_text, Mark::status_code}),
                         kTermMarks = mark_set({Mark::price, Mark::order_type, Mark::order_condition}),
                         kAllMarks = MarkSet((1ULL << kMarkCount) - 1);

class OrderBook {
public:
    explicit OrderBook(OrderBookVariant& variant) : variant_(variant) {}
    OrderBook(const OrderBook&) = delete;
    OrderBook& operator=(const OrderBook&) = delete;

    OrderBookVariant& variant() { return variant_; }
    // The Python object of this book (its __dict__ holds the maps).
    nb::handle self() const { return self_; }
    void bind(nb::handle self) { self_ = self; }

    // The book's maps, read from the instance at every call.
    nb::dict map(PyObject* name) const;

    // A new order or fill record of the module's current record classes, to
    // be filled before any Python code is handed it.
    Rec new_order_record();
    Rec new_fill_record();

    // Looks an order up: under `seq` (stripped) in _SeqData, else under
    // `orderno` in _ordernoData. `by_seq` tells which found it.
    Rec find(nb::handle seq, nb::handle orderno, bool* by_seq) const;
    // An order found by its sequence number is also filed under its non-empty
    // order number (and network id, when given).
    void file_found(const Rec& order, bool by_seq, nb::handle orderno, nb::handle networkid) const;
    // A record the book did not know: under the stripped `seq` when that is
    // not empty and not taken, under a non-empty network id, under a
    // non-empty order number.
    void file_new(const Rec& order, nb::handle seq, nb::handle networkid, nb::handle orderno) const;
    // Whether a new order or a change request is filed under `seq` (a drawn
    // number: nothing to strip).
    bool holds_seq(nb::handle seq) const;

    // Whether the sequence counter has started again at 1: from then on a
    // number drawn may still be held.
    bool seq_wrapped() const { return seq_wrapped_; }
    void note_seq_wrap() { seq_wrapped_ = true; }

    // Reply repeats: a reply already merged for the same order. Its key is the
    // order number and what tells that order's replies apart; a reply without
    // an order number has none and is never a repeat (rejects of different
    // orders that have no number yet look alike).
    static std::optional<std::string> reply_key(nb::handle orderno, std::span<const nb::handle> identity);
    static std::optional<std::string> reply_key(nb::handle orderno,
                                                std::initializer_list<nb::handle> identity) {
        return reply_key(orderno, std::span(identity.begin(), identity.size()));
    }
    // An error frame's key: the request it answers (stripped seq), its return
    // code and message. Never the key of a reply.
    static std::string refusal_key(nb::handle seq, nb::handle returncode, nb::handle message);

    // A reply being merged, noted at once so that a repeat is known; the note
    // is taken back when the merge fails, so the reply can come again.
    class ReplyNote {
    public:
        ReplyNote(OrderBook& book, std::optional<std::string> key);
        ReplyNote(const ReplyNote&) = delete;
        ~ReplyNote();
        bool repeat() const { return repeat_; }
        void merged() { noted_.reset(); }

    private:
        OrderBook& book_;
        std::optional<std::unordered_set<std::string>::iterator> noted_;
        bool repeat_ = false;
    };

    // Orders whose size the book guessed from the fill that made their record
    // (what had filled and what still worked): too small by what was taken
    // away before that fill, so only a lower bound until a reply names the size.
    bool size_guessed(const Rec& order) const { return guessed_sizes_.find(order) != nullptr; }
    // The size first guessed (the guess may have grown since).
    long long first_guess(const Rec& order) const;
    void guess_size(const Rec& order, long long size) { guessed_sizes_.put(order, size); }
    void size_known(const Rec& order) { guessed_sizes_.erase(order); }

    // Orders whose terms a confirmed price change set: answers sent before
    // it, arriving late, carry older terms than the order works at.
    bool repriced(const Rec& order) const { return repriced_.find(order) != nullptr; }
    void note_repriced(const Rec& order) { repriced_.put(order, 1); }

    // Lots the book took as taken away before it heard the answers that took
    // them (a guessed size's shortfall at a join, what a fill said was neither
    // filled nor left): an answer that adds what it took away adds only what
    // this does not already count, and while any such lot waits for its
    // answer, an order with nothing working is not yet shown filled.
    long long not_yet_counted(const Rec& order, long long taken_away);
    void count_ahead(const Rec& order, long long taken_away);
    long long counted_ahead(const Rec& order) const;
    // An answer reported every lot taken away but `unanswered` at most.
    void answered(const Rec& order, long long unanswered);
    // `to` takes the place of `from`: what the book keeps per record moves with it.
    void carry_over(const Rec& from, const Rec& to);

    // What a request marked on an order, to take back if it is not sent.
    struct Marked {
        nb::object seq, order;
        bool new_order = false;
        nb::object before[kMarkCount];  // the marked fields before the request (known orders)
        nb::object put[kMarkCount];     // what the request left in them
    };
    // The marks a request under `seq` is about to make on `order`: a known
    // order's marked fields as they are before the request.
    Marked marks_of(nb::object seq, nb::object order, bool new_order) const;
    // Keeps `marked` with what the request left in the marked fields.
    void remember_marks(Marked marked);
    // Takes back what the request under `seq` marked and nothing merged since.
    bool revert(nb::handle seq);
    // The server refused the request under `seq` (header seq, unstripped):
    // `fields` of its marks are taken back, if nothing merged since changed
    // them. False when the book holds no marks of such a request.
    bool refused(nb::handle seq, MarkSet fields);
    // The marks made on `from` are taken back, if need be, on `to`, which took its place.
    void redirect_marks(nb::handle from, nb::handle to);

    // The book lock, waited for without the GIL: the holder may need it. A
    // thread that already holds it (a hook calling back into the book) gets
    // RuntimeError instead of waiting for itself.
    class Held {
    public:
        explicit Held(OrderBook& book) : book_(book) {}
        Held(const Held&) = delete;
        ~Held() {
            book_.owner_.store(std::thread::id());
            book_.mutex_.unlock();
        }

    private:
        OrderBook& book_;
    };
    [[nodiscard]] Held lock();

private:
    // The marks of the latest request under `seq`, or the end.
    std::deque<Marked>::iterator marks_of_request(nb::handle seq);
    // Takes `fields` of one request's marks back and forgets them.
    void take_back(std::deque<Marked>::iterator taken, MarkSet fields);

    OrderBookVariant& variant_;
    nb::handle self_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::unordered_set<std::string> merged_replies_;
    // A quantity per record, the record held so that its address is never reused while here.
    class PerRecord {
    public:
        const long long* find(const Rec& order) const;
        void put(const Rec& order, long long value);
        void erase(const Rec& order) { entries_.erase(order.handle().ptr()); }

    private:
        std::unordered_map<PyObject*, std::pair<nb::object, long long>> entries_;
    };
    PerRecord guessed_sizes_, counted_ahead_, repriced_;
    std::deque<Marked> marked_;  // the latest requests, oldest first
    bool seq_wrapped_ = false;   // read and written with the GIL held, during a draw
};

// An entry of one of the book's maps (an invalid handle when there is none),
// and a new one.
nb::handle lookup(const nb::dict& map, nb::handle key);
void store(const nb::dict& map, nb::handle key, nb::handle value);

// ---- helpers the variants' rules share ----------------------------------------

void set_status(const Rec& order, Status status);
// The local wall clock in `format` (strftime), as text.
nb::object local_time(const char* format);
inline nb::object stamp() { return local_time("%Y-%m-%d %H:%M:%S"); }

}  // namespace velmora::engine
