// The order book of the order-message classes: the orders and fills that
// requests, replies, fills and error frames move, filed by sequence number,
// order number and network id; the replies already merged; the marks a
// request leaves, which the client can take back when its frame never left;
// and the lock that serialises them. A variant (domestic, foreign) is a table
// of message layouts and field copies plus the merge rules where the two
// truly differ.
#pragma once

#include <atomic>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/order_book_fields.hpp"
#include "engine/order_book_messages.hpp"
#include "engine/order_book_request.hpp"
#include "engine/order_book_terms.hpp"

namespace velmora::engine {

class OrderBook;

// Makes records of a class the module names, fast while the class and its
// __init__ are the ones first seen: a blank instance takes a copy of the
// fields a fresh record has (every default is an immutable value). Before
// CPython 3.13 only; later interpreters call the class. For these wide
// records, which the book then fills, one dict copy costs less than
// py::FreshRecord's store per field (order_send takes 10-19 % more
// instructions with it).
class RecordMaker {
public:
    nb::object make(nb::handle type);

private:
    // Owned references kept for the process: a maker lives in a variant
    // table of static storage, whose destructor must not touch Python objects.
    PyObject* type_ = nullptr;
    PyObject* init_ = nullptr;
    PyObject* defaults_ = nullptr;
};

struct OrderBookVariant {
    const char* class_name;
    const char* class_doc;
    const char* records_module;  // where the order and fill records live
    const char* order_record;
    const char* fill_record;
    const char* order_function;  // the ServiceSpec constant naming the request function

    const char* request_name;
    std::span<const WireField> request_fields;
    bool none_as_empty;  // an absent value renders as "" (else as "None")

    py::ColumnLayout reply;
    py::ColumnLayout fill;

    // What a new order's record takes from the request besides what both
    // variants take, and what it sets itself (nullptr: nothing).
    std::span<const Copy> new_order_copies;
    void (*new_order_extra)(const Rec& order, const Rec& request);
    // The order record of one reply, found or made; nothing for a repeat.
    nb::object (*parse_reply)(OrderBook& book, const Rec& reply, nb::handle seq);
    // The fill record's fields taken from the fill (matchseq and mdate aside).
    std::span<const Copy> fill_copies;
    // A fill merged into a known order / an order the book did not know.
    void (*merge_fill)(OrderBook& book, const Rec& order, const Rec& fill);
    std::span<const Copy> unknown_fill_copies;
    void (*seed_from_fill)(OrderBook& book, const Rec& order, const Rec& fill);
    // The fill's network id files a found order too (foreign).
    bool file_networkid;

    // The module's namespace: `Common`, `ServiceSpec` and the record classes
    // are read from it at every call. Bound when the class is defined.
    PyObject* globals = nullptr;
    std::vector<PyObject*> request_keys{};  // the request's field names, interned
    PyObject* order_record_key = nullptr;   // the record classes' names, interned
    PyObject* fill_record_key = nullptr;
    PyObject* order_function_key = nullptr;  // order_function, interned
    RecordMaker order_maker{}, fill_maker{};
};

// The module global `name` (interned) of the variant's module; NameError
// when it is gone, as Python code reading a global would raise.
nb::object global(const OrderBookVariant& variant, PyObject* name);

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

    // A new order or fill record of the module's current record classes.
    nb::object new_order_record();
    nb::object new_fill_record();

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

    // Reply repeats: a reply already merged for the same order. Its key is the
    // order number and what tells that order's replies apart; a reply without
    // an order number has none and is never a repeat (rejects of different
    // orders that have no number yet look alike).
    static std::optional<std::string> reply_key(nb::handle orderno,
                                                std::initializer_list<nb::handle> identity);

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

    // What a request marked on an order, to take back if it is not sent.
    static constexpr std::size_t kMarkedCount = 7;
    struct Marked {
        nb::object seq, order;
        bool new_order = false;
        nb::object before[kMarkedCount];  // the marked fields before the request (known orders)
        nb::object put[kMarkedCount];     // what the request left in them
    };
    // The marks a request under `seq` is about to make on `order`: a known
    // order's marked fields as they are before the request.
    Marked marks_of(nb::object seq, nb::object order, bool new_order) const;
    // Keeps `marked` with what the request left in the marked fields.
    void remember_marks(Marked marked);
    // Takes back what the request under `seq` marked and nothing merged since.
    bool revert(nb::handle seq);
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
    OrderBookVariant& variant_;
    nb::handle self_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::unordered_set<std::string> merged_replies_;
    std::deque<Marked> marked_;  // the latest requests, oldest first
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
// str.strip() of a text.
nb::object stripped(nb::handle text);
bool is_empty_text(nb::handle value);

}  // namespace velmora::engine
