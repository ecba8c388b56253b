#include "engine/order_book.hpp"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/interpreter_internals.hpp"

namespace velmora::engine {

namespace {

// How a failed request's mark on a field is taken back. A merge writes
// objects of its own (decoded texts, parsed numbers, the settled statuses),
// never the one a request put there: a field that still holds that very
// object was written by nothing since, and one that does not keeps what the
// merge wrote (a fill that arrived during the send stays).
enum class TakeBack {
    plain,
    // With the order's status: the code alone cannot tell (a cancellation's
    // pending and settled codes are one text), the status text can.
    with_status,
    // Merges only append markers: they stay after the markers the request replaced.
    markers,
};

struct MarkedField {
    PyObject* (*name)();
    TakeBack how;
};

// The order fields a request marks and a failed send restores; the status text first.
constexpr MarkedField kMarkedFields[] = {
    {field<"orderstatus">, TakeBack::with_status},
    {field<"statuscode">, TakeBack::with_status},
    {field<"rawstatus">, TakeBack::markers},
    {field<"price">, TakeBack::plain},
    {field<"ordertype">, TakeBack::plain},
    {field<"ordercondition">, TakeBack::plain},
    {field<"note">, TakeBack::plain},
};
static_assert(std::size(kMarkedFields) == kMarkCount);

constexpr std::size_t at(Mark mark) { return std::size_t(mark); }

// How many recent requests can still be taken back: the client learns that a
// send failed right after the request was entered.
constexpr std::size_t kMarkedKept = 1024;

}  // namespace

nb::handle lookup(const nb::dict& map, nb::handle key) {
    return py::checked_result(PyDict_GetItemWithError(map.ptr(), key.ptr()), nullptr);
}

void store(const nb::dict& map, nb::handle key, nb::handle value) {
    py::status(PyDict_SetItem(map.ptr(), key.ptr(), value.ptr()));
}

nb::dict OrderBook::map(PyObject* name) const {
    nb::object value = Rec(self_).get(name);
    if (!PyDict_Check(value.ptr())) py::raise_format(PyExc_TypeError, "%U must be a dict", name);
    return nb::borrow<nb::dict>(value);
}

Rec OrderBook::new_order_record() {
    return variant_.learnt.order_maker.make(global(variant_, variant_.learnt.order_record_key));
}

Rec OrderBook::new_fill_record() {
    return variant_.learnt.fill_maker.make(global(variant_, variant_.learnt.fill_record_key));
}

Rec OrderBook::find(nb::handle seq, nb::handle orderno, bool* by_seq) const {
    *by_seq = false;
    nb::object key = stripped(seq);
    if (!is_empty_text(key)) {
        nb::handle found = lookup(map(field<"_SeqData">()), key);
        if (found.is_valid()) {
            *by_seq = true;
            return Rec(found);
        }
    }
    return Rec(lookup(map(field<"_ordernoData">()), orderno));
}

void OrderBook::file_found(const Rec& order, bool by_seq, nb::handle orderno, nb::handle networkid) const {
    if (!by_seq) return;
    if (!is_empty_text(orderno)) store(map(field<"_ordernoData">()), orderno, order.handle());
    if (networkid.is_valid() && !is_empty_text(networkid))
        store(map(field<"_NetWorkidTable">()), networkid, order.handle());
}

void OrderBook::file_new(const Rec& order, nb::handle seq, nb::handle networkid, nb::handle orderno) const {
    nb::object key = stripped(seq);
    if (!is_empty_text(key)) {
        nb::dict seqs = map(field<"_SeqData">());
        // A request's own entry stays: it is the order the request made.
        if (!lookup(seqs, key).is_valid()) store(seqs, key, order.handle());
    }
    if (!is_empty_text(networkid)) store(map(field<"_NetWorkidTable">()), networkid, order.handle());
    if (!is_empty_text(orderno)) store(map(field<"_ordernoData">()), orderno, order.handle());
}

bool OrderBook::holds_seq(nb::handle seq) const {
    return lookup(map(field<"_SeqData">()), seq).is_valid() ||
           lookup(map(field<"_NewSeqData">()), seq).is_valid();
}

namespace {

// One part of a repeat key, unambiguous whatever its kind: a text by its code
// points, a number by its value.
void append_key_part(std::string& key, nb::handle value) {
    PyObject* v = value.ptr();
    if (PyUnicode_Check(v)) {
        auto length = std::size_t(PyUnicode_GET_LENGTH(v));
        std::size_t kind = PyUnicode_KIND(v);
        key.push_back(char('0' + kind));
        if (length < 0xFF) {
            key.push_back(char(length));
        } else {
            auto long_length = std::uint64_t(length);
            key.push_back(char(0xFF));
            key.append(reinterpret_cast<const char*>(&long_length), sizeof long_length);
        }
        key.append(static_cast<const char*>(PyUnicode_DATA(v)), length * kind);
    } else if (PyFloat_CheckExact(v)) {
        double d = PyFloat_AS_DOUBLE(v);
        key.push_back('f');
        key.append(reinterpret_cast<const char*>(&d), sizeof d);
    } else if (int overflow = 0; PyLong_CheckExact(v)) {
        long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        key.push_back(overflow ? 'r' : 'i');
        if (overflow) {
            append_text_form(key, value, false);
            key.push_back('\0');
        } else {
            key.append(reinterpret_cast<const char*>(&n), sizeof n);
        }
    } else {
        key.push_back('r');
        append_text_form(key, value, false);
        key.push_back('\0');
    }
}

}  // namespace

std::optional<std::string> OrderBook::reply_key(nb::handle orderno, std::span<const nb::handle> identity) {
    if (!PyUnicode_Check(orderno.ptr()) || is_empty_text(orderno)) return std::nullopt;
    std::string key;
    key.reserve(96);  // room for the usual key in one allocation
    append_key_part(key, orderno);
    for (nb::handle part : identity) append_key_part(key, part);
    return key;
}

std::string OrderBook::refusal_key(nb::handle seq, nb::handle returncode, nb::handle message) {
    std::string key(1, 'E');  // no reply key starts so: each starts with a text's kind
    for (nb::handle part : {seq, returncode, message}) append_key_part(key, part);
    return key;
}

OrderBook::ReplyNote::ReplyNote(OrderBook& book, std::optional<std::string> key) : book_(book) {
    if (!key) return;
    auto [at, fresh] = book.merged_replies_.insert(std::move(*key));
    repeat_ = !fresh;
    if (fresh) noted_ = at;
}

OrderBook::ReplyNote::~ReplyNote() {
    if (noted_) book_.merged_replies_.erase(*noted_);
}

OrderBook::Marked OrderBook::marks_of(nb::object seq, nb::object order, bool new_order) const {
    Marked marked{std::move(seq), std::move(order), new_order, {}, {}};
    if (!new_order) {
        Rec known(marked.order, variant_.learnt.order_maker.fields());
        for (std::size_t i = 0; i < std::size(kMarkedFields); ++i)
            marked.before[i] = known.get(kMarkedFields[i].name());
    }
    return marked;
}

void OrderBook::remember_marks(Marked marked) {
    // What the request left in the marked fields: a failed send takes back only that.
    Rec order(marked.order, variant_.learnt.order_maker.fields());
    for (std::size_t i = 0; i < std::size(kMarkedFields); ++i)
        marked.put[i] = order.get(kMarkedFields[i].name());
    if (marked_.size() == kMarkedKept) marked_.pop_front();
    marked_.push_back(std::move(marked));
}

const long long* OrderBook::PerRecord::find(const Rec& order) const {
    if (entries_.empty()) return nullptr;
    auto at = entries_.find(order.handle().ptr());
    return at == entries_.end() ? nullptr : &at->second.second;
}

void OrderBook::PerRecord::put(const Rec& order, long long value) {
    entries_.insert_or_assign(order.handle().ptr(), std::pair{nb::borrow(order.handle()), value});
}

long long OrderBook::first_guess(const Rec& order) const {
    const long long* size = guessed_sizes_.find(order);
    return size ? *size : 0;
}

long long OrderBook::not_yet_counted(const Rec& order, long long taken_away) {
    const long long* ahead = counted_ahead_.find(order);
    if (!ahead) return taken_away;
    long long counted = std::min(*ahead, taken_away);
    if (*ahead == counted)
        counted_ahead_.erase(order);
    else
        counted_ahead_.put(order, *ahead - counted);
    return taken_away - counted;
}

void OrderBook::count_ahead(const Rec& order, long long taken_away) {
    if (taken_away > 0) counted_ahead_.put(order, counted_ahead(order) + taken_away);
}

long long OrderBook::counted_ahead(const Rec& order) const {
    const long long* ahead = counted_ahead_.find(order);
    return ahead ? *ahead : 0;
}

void OrderBook::answered(const Rec& order, long long unanswered) {
    long long ahead = counted_ahead(order);
    if (ahead <= 0 || ahead <= unanswered) return;
    if (unanswered > 0)
        counted_ahead_.put(order, unanswered);
    else
        counted_ahead_.erase(order);
}

void OrderBook::carry_over(const Rec& from, const Rec& to) {
    // Both records counted lots of the one order: the joined record took the most of either.
    long long ahead = std::max(counted_ahead(from), counted_ahead(to));
    counted_ahead_.erase(from);
    if (ahead > 0) counted_ahead_.put(to, ahead);
    guessed_sizes_.erase(from);
    repriced_.erase(from);
}

namespace {

// The markers merges appended to `now` after the request put `put` in place
// of `before`, behind `before`; nothing when `now` does not extend `put`.
nb::object markers_behind(nb::handle before, nb::handle put, nb::handle now) {
    if (!PyUnicode_Check(before.ptr()) || !PyUnicode_Check(put.ptr()) || !PyUnicode_Check(now.ptr()))
        return nb::object();
    Py_ssize_t put_size = PyUnicode_GET_LENGTH(put.ptr());
    if (py::status(PyUnicode_Tailmatch(now.ptr(), put.ptr(), 0, put_size, -1)) != 1) return nb::object();
    nb::object appended =
        py::owned(PyUnicode_Substring(now.ptr(), put_size, PyUnicode_GET_LENGTH(now.ptr())));
    return py::owned(PyUnicode_Concat(before.ptr(), appended.ptr()));
}

bool untouched(const Rec& order, const OrderBook::Marked& marked) {
    for (std::size_t i = 0; i < std::size(kMarkedFields); ++i)
        if (!order.get(kMarkedFields[i].name()).is(marked.put[i])) return false;
    return true;
}

void take_back_marks(const Rec& order, const OrderBook::Marked& marked, MarkSet fields) {
    std::size_t n = std::size(kMarkedFields);
    nb::object now[kMarkCount];
    for (std::size_t i = 0; i < n; ++i) now[i] = order.get(kMarkedFields[i].name());
    const std::size_t text = at(Mark::status_text), history = at(Mark::history);
    bool status_kept = now[text].is(marked.put[text]) && !marked.put[text].is(marked.before[text]);
    // A mark that outlived a merge (a new order's acknowledgement, the join of
    // two records) outlived the status it replaced: what the quantities say
    // now takes its place. Every merge appends to the history.
    bool merged_after_request = !now[history].is(marked.put[history]);
    for (std::size_t i = 0; i < n; ++i) {
        if (!fields.test(i)) continue;
        const nb::object &before = marked.before[i], &put = marked.put[i];
        nb::object restored;
        switch (kMarkedFields[i].how) {
            case TakeBack::with_status:
                if (status_kept && merged_after_request) {
                    Status now_true = working_status(order);
                    restored = nb::borrow(py::static_text(i == text ? now_true.text : now_true.code));
                } else if (status_kept) {
                    restored = before;
                }
                break;
            case TakeBack::plain:
                if (now[i].is(put)) restored = before;
                break;
            case TakeBack::markers:
                if (now[i].is(put))
                    restored = before;
                else if (!put.is(before))
                    restored = markers_behind(before, put, now[i]);
                break;
        }
        if (restored.is_valid()) order.set(kMarkedFields[i].name(), restored);
    }
}

}  // namespace

std::deque<OrderBook::Marked>::iterator OrderBook::marks_of_request(nb::handle seq) {
    for (auto it = marked_.rbegin(); it != marked_.rend(); ++it)
        if (it->seq.equal(seq)) return std::next(it).base();
    return marked_.end();
}

void OrderBook::take_back(std::deque<Marked>::iterator taken, MarkSet fields) {
    // The record shows the latest request's marks on top of the ones before:
    // only the latest takes its marks off the record. An earlier one hands
    // what it replaced on to the requests after it, which saved what this one
    // put as their before-values, so that any order of take-backs ends where
    // the order was before them all. A plain field that the later requests
    // left as this one put it (a cancel sent after a price change) still
    // shows this one's mark: that is taken off the record now, as their
    // answers or take-backs never would.
    auto of_order = [&](const Marked& m) { return m.order.is(taken->order); };
    auto next_of_order = [&](std::deque<Marked>::iterator from) {
        return std::find_if(std::next(from), marked_.end(), of_order);
    };
    auto later = next_of_order(taken);
    if (later == marked_.end()) {
        take_back_marks(Rec(taken->order), *taken, fields);
        marked_.erase(taken);
        return;
    }
    Rec order(taken->order);
    for (std::size_t i = 0; i < kMarkCount; ++i) {
        if (!fields.test(i)) continue;
        const nb::object replaced = taken->put[i], restored = taken->before[i];
        bool plain = kMarkedFields[i].how == TakeBack::plain, shows = plain;
        for (auto it = later; it != marked_.end(); it = next_of_order(it)) {
            if (!it->before[i].is(replaced)) {
                shows = false;
                break;
            }
            it->before[i] = restored;
            // A request that put its own value here: those after it saved that one.
            if (!plain || !it->put[i].is(replaced)) {
                shows = false;
                break;
            }
            it->put[i] = restored;
        }
        PyObject* name = kMarkedFields[i].name();
        if (shows && order.get(name).is(replaced)) order.set(name, restored);
    }
    marked_.erase(taken);
}

bool OrderBook::revert(nb::handle seq) {
    auto taken = marks_of_request(seq);
    if (taken == marked_.end()) return false;
    Rec order(taken->order);
    if (taken->new_order) {
        // A reply or fill merged since means the server holds the order:
        // it stays as merged, filed under its number.
        if (untouched(order, *taken)) {
            nb::dict seqs = map(field<"_SeqData">());
            if (lookup(seqs, seq).is(taken->order)) py::status(PyDict_DelItem(seqs.ptr(), seq.ptr()));
            set_status(order, kSendFailed);
        }
        marked_.erase(taken);
        return true;
    }
    nb::dict seqs = map(field<"_NewSeqData">());
    if (lookup(seqs, seq).is(taken->order)) py::status(PyDict_DelItem(seqs.ptr(), seq.ptr()));
    take_back(taken, kAllMarks);
    return true;
}

bool OrderBook::refused(nb::handle seq, MarkSet fields) {
    auto taken = marks_of_request(stripped(seq));
    if (taken == marked_.end() || taken->new_order) return false;
    take_back(taken, fields);
    return true;
}

void OrderBook::redirect_marks(nb::handle from, nb::handle to) {
    for (Marked& marked : marked_)
        if (marked.order.is(from)) marked.order = nb::borrow(to);
}

OrderBook::Held OrderBook::lock() {
    std::thread::id me = std::this_thread::get_id();
    if (owner_.load() == me) throw std::runtime_error("the order book is already in use on this thread");
    if (!mutex_.try_lock()) py::without_gil([&] { mutex_.lock(); });
    owner_.store(me);
    return Held(*this);
}

void set_status(const Rec& order, Status status) {
    order.set(field<"orderstatus">(), status.text);
    order.set(field<"statuscode">(), status.code);
}

nb::object local_time(const char* format) {
    // Stamps change once a second; the text of the current second is kept per
    // format (the GIL guards the cache).
    struct Cached {
        const char* format = nullptr;
        std::time_t second = -1;
        PyObject* text = nullptr;
    };
    static Cached cache[4];
    std::time_t now = std::time(nullptr);
    Cached* slot = nullptr;
    for (Cached& c : cache) {
        if (c.format == format || !c.format) {
            slot = &c;
            break;
        }
    }
    if (slot && slot->format == format && slot->second == now) return nb::borrow(slot->text);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::size_t size = std::strftime(text, sizeof text, format, &local);
    nb::str value(text, size);
    if (slot) {
        Py_XSETREF(slot->text, value.inc_ref().ptr());
        slot->format = format;
        slot->second = now;
    }
    return value;
}

}  // namespace velmora::engine
