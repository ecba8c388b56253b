// The order book of the order-message classes: the orders that requests,
// replies, fills and error frames move, each one state with its live record,
// filed by sequence number, order number and network id (the Python maps
// users read are written as mirrors); the user's requests, which the client
// can take back when their frame never left; the replies already merged; and
// the lock that serialises them. A variant (domestic, foreign) is a table
// of message layouts and field copies plus the merge rules where the two
// truly differ.
#pragma once

#include <atomic>
#include <bitset>
#include <climits>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/order_book_fields.hpp"
#include "engine/order_book_index.hpp"
#include "engine/order_book_terms.hpp"
#include "engine/order_book_variant.hpp"
#include "engine/order_state.hpp"
#include "engine/order_view.hpp"

namespace velmora::engine {

// One order the book holds: its state, the live record users read (the
// book writes the state's view into it after every message), the history
// markers the record shows, and the keys it is filed under.
struct OrderEntry {
    // What the record shows of a view, as last written: lot counts fit in 32
    // bits (one that does not is kept as kUnknown, and written every time).
    struct Shown {
        static constexpr std::int32_t kUnknown = INT32_MIN;
        static std::int32_t held(long long lots) {
            return lots > INT32_MIN && lots <= INT32_MAX ? std::int32_t(lots) : kUnknown;
        }
        std::int32_t size = kUnknown, matched = kUnknown, working = kUnknown, taken = kUnknown;
        const char* status = nullptr;  // the status's text: a status not refused is one constant
        bool refused = false;
        bool final = false;
    };
    OrderState state;
    nb::object record;
    ShortText history;              // what `rawstatus` shows
    std::uint64_t terms_shown = 0;  // what the terms last written into the record hash to
    Shown shown;                    // what the record shows, as last written
    // Entries are known by number in the indexes: half a pointer a key.
    std::uint32_t number = 0;           // its place in the book's entries
    std::uint32_t joined = kNotJoined;  // the number of the entry this one joined (it left the book then)
    static constexpr std::uint32_t kNotJoined = UINT32_MAX;
    RequestId own_request = kNoRequest;  // the new order's, when the user sent it
    bool terms_written = false;          // `terms_shown` holds it
    bool shows_status = true;            // a record made from a fill shows no status until more is heard
    bool frozen = false;                 // the broker froze the order: its status stays as the broker set it
    bool written = false;                // `shown` holds it
    bool status_written = false;         // the record shows the status in `shown`
};

// A request of the user's the book sent: the order it asks about and its
// number in the order's state.
struct SentRequest {
    OrderEntry* entry = nullptr;
    RequestId id = kNoRequest;
    bool new_order = false;
};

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

    // A new entry for `record`, filed under nothing yet.
    OrderEntry& add_entry(const Rec& record, OrderState state);
    // The same with a fresh state, to be made in place.
    OrderEntry& add_entry(const Rec& record);
    // A new entry for an order first met in a reply or fill: nothing known
    // of it but the terms its record was given.
    OrderEntry& add_unknown(const Rec& record);
    // The entry that stands for `entry` now: the one it joined, if it did.
    OrderEntry& live(const OrderEntry& entry) const;

    // Looks an order up: under `seq` (stripped), else under `orderno`. `by_seq`
    // tells which found it. An order found by its seq while another record
    // holds its order number (made by what arrived before the number was
    // filed) joins that record, which stays the live one.
    OrderEntry* find(nb::handle seq, nb::handle orderno, bool* by_seq);
    // The order a reply under header `seq` names: found under `find_seq` or
    // `orderno`, else a record `fill` makes from the reply, which shows no
    // status until the reply's kind gives one. `known`: the book knew it.
    OrderEntry& reply_order(nb::handle find_seq, nb::handle orderno, const Rec& reply, nb::handle seq,
                            void (*fill)(const Rec& order, const Rec& reply, nb::handle seq), bool* by_seq,
                            bool* known);
    // The order filed under `orderno` (nullptr: none).
    OrderEntry* by_orderno(nb::handle orderno);
    // An order found by its sequence number is also filed under its non-empty
    // order number (and network id, when given).
    void file_found(OrderEntry& entry, bool by_seq, nb::handle orderno, nb::handle networkid);
    // A record the book did not know: under the stripped `seq` when that is
    // not empty and not taken, under a non-empty network id, under a
    // non-empty order number.
    void file_new(OrderEntry& entry, nb::handle seq, nb::handle networkid, nb::handle orderno);
    // Whether a new order or a change request is filed under `seq` (a drawn
    // number: nothing to strip).
    bool holds_seq(nb::handle seq) const;

    // The user's requests: a new order filed under its own seq, a cancel,
    // reduction or change of `entry`. Their numbers grow as they are sent.
    RequestId next_request() { return ++last_request_; }
    void note_request(nb::handle seq, SentRequest request, nb::object note_before,
                      std::string history_before);
    // The request sent under `seq` (stripped), if the book sent it.
    std::optional<SentRequest> request(nb::handle seq) const;
    // The frame of the request under `seq` never left: it is taken back.
    bool revert(nb::handle seq);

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
        std::optional<std::string> noted_;
        bool repeat_ = false;
    };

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
    using Index = TextTable<std::uint32_t>;  // entry numbers
    // What a request replaced in the record, for a take-back.
    struct Replaced {
        std::string seq;
        SentRequest request;
        nb::object note;  // the note before the request
        std::string history_before, history_put;
    };
    // A record a user placed in a map: the book takes it in, its state read from it once.
    OrderEntry* adopt(nb::handle record);
    OrderEntry* in(Index& index, nb::handle key, PyObject* map_name);
    void file(Index& index, nb::handle key, OrderEntry& entry, const nb::dict& map);
    // `from` (found by its seq) and `into` (under the order number) are one order.
    OrderEntry& join(OrderEntry& into, OrderEntry& from);

    OrderBookVariant& variant_;
    nb::handle self_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    TextTable<NoValue> merged_replies_;
    // The entries in blocks, never moved: the indexes and requests point into them.
    static constexpr std::size_t kEntriesABlock = 64;
    std::vector<std::unique_ptr<OrderEntry[]>> entry_blocks_;
    std::size_t entry_count_ = 0;
    OrderEntry& next_entry();
    OrderEntry& entry_at(std::uint32_t number) const {
        return entry_blocks_[number / kEntriesABlock][number % kEntriesABlock];
    }
    Index by_seq_, by_orderno_, by_networkid_;
    // The cancels, reductions and changes sent (a new order is known by its entry's seq).
    TextTable<SentRequest> requests_;
    std::deque<Replaced> replaced_;  // the latest requests, oldest first
    RequestId last_request_ = 0;
    bool seq_wrapped_ = false;  // read and written with the GIL held, during a draw
};

// The text of a key (a str as UTF-8, in place; anything else by its text
// form, kept in `room`).
std::string_view key_view(nb::handle key, std::string& room);
inline std::string key_text(nb::handle key) {
    std::string room;
    return std::string(key_view(key, room));
}

// What terms hash to, to tell whether the record shows them.
std::uint64_t terms_hash(const Terms& terms);

// Writes the view of the entry's state into its record; a fill never moves
// the terms (`terms_may_move` false).
void write_view(const OrderBookVariant& variant, OrderEntry& entry, bool terms_may_move = true);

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
