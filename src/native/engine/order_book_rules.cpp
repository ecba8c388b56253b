/*
 * Turns the fields of requests, replies and fills into plain values an order's state can work
 * with. An execution type becomes an Exec and from it an Ask, prices and flags become Terms, and
 * ids become integer keys. The answered_request overloads tie an answer to one of the order's
 * requests, first by seq and then, for kinds other than a new order, by what is still out.
 */
#include "engine/order_book_rules.hpp"

#include <algorithm>
#include <string>

#include "engine/order_book.hpp"
#include "py/errors.hpp"
#include "py/text.hpp"

namespace velmora::engine {

Exec exec_of(nb::handle type) {
    if (text_is(type, exec::kNew)) return Exec::new_order;
    if (text_is(type, exec::kCancel)) return Exec::cancel;
    if (text_is(type, exec::kReduce)) return Exec::reduce;
    if (text_is(type, exec::kChange)) return Exec::change;
    if (text_is(type, exec::kError)) return Exec::error;
    if (text_is(type, exec::kPartFill)) return Exec::part_fill;
    if (text_is(type, exec::kFullFill)) return Exec::full_fill;
    return Exec::other;
}

Ask ask_of(Exec kind) {
    switch (kind) {
        case Exec::cancel:
            return Ask::cancel;
        case Exec::reduce:
            return Ask::reduce;
        case Exec::change:
            return Ask::change;
        default:
            // Errors, fills and unknown types land here too: "8" gives Ask::new_order just as "0"
            // does.
            return Ask::new_order;
    }
}

void keep_own_seq(const Rec& order, nb::handle seq) {
    nb::object own = order.get(field<"seq">());
    if (own.is_none() || is_empty_text(own)) order.set(field<"seq">(), stripped(seq));
}

namespace {

std::string text_of(const Rec& record, PyObject* name) {
    nb::object value = record.get(name);
    if (value.is_none()) return {};
    return key_text(value);
}

// A price as a number; one the request leaves blank or that is no number is 0.
double number_of(const Rec& record, PyObject* name) {
    nb::object value = record.get(name);
    if (PyFloat_Check(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
    PyObject* number = PyNumber_Float(value.ptr());
    if (!number) {
        // A failed conversion leaves an exception set; uncleared, it would be pending in later
        // Python calls.
        PyErr_Clear();
        return 0;
    }
    double d = PyFloat_AS_DOUBLE(number);
    Py_DECREF(number);
    return d;
}

}  // namespace

Terms terms_of(const Rec& record, bool with_stop) {
    Terms terms;
    terms.price = number_of(record, field<"price">());
    terms.type = text_of(record, field<"ordertype">());
    terms.condition = text_of(record, field<"ordercondition">());
    if (with_stop) {
        terms.stop_price = number_of(record, field<"stopprice">());
        nb::object flag = record.get(field<"opencloseflag">());
        terms.open_close = flag.is_none() ? std::string() : key_text(stripped(flag));
    }
    return terms;
}

// Blanks and tabs at both ends do not count. Up to 17 digits give the number plus one, so "0"
// becomes 1, distinct from none, and "0042" and "42" share the key 43.
EventKey event_key(nb::handle text) {
    if (text.is_none() || !PyUnicode_Check(text.ptr())) return 0;
    std::string_view t = py::utf8_text(text);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (t.empty()) return 0;
    bool digits =
        t.size() < 18 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        std::uint64_t n = 0;
        for (char c : t) n = n * 10 + std::uint64_t(c - '0');
        return n + 1;
    }
    // Other text, and numbers of 18 digits or more, are hashed. The top bit keeps these keys
    // nonzero and apart from number keys, which reach at most 10^17.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : t) h = (h ^ c) * 1099511628211ULL;
    return h | (1ULL << 63);
}

RequestId answered_request(const OrderBook& book, const OrderEntry& entry, nb::handle seq) {
    std::optional<SentRequest> sent = book.request(seq);
    if (!sent) return kNoRequest;
    return &book.live(*sent->entry) == &entry ? sent->id : kNoRequest;
}

RequestId answered_request(const OrderBook& book, const OrderEntry& entry, nb::handle seq, Ask ask,
                           const Terms* confirms) {
    RequestId id = answered_request(book, entry, seq);
    const std::vector<Pending>& out = entry.state.out;
    // The order's own seq (which some servers put on every answer) names no
    // cancel, reduction or change; nor does a request of another kind still out.
    if (id == entry.own_request && ask != Ask::new_order) id = kNoRequest;
    auto other_kind = std::find_if(out.begin(), out.end(), [&](const Pending& p) { return p.id == id; });
    // A known request that is no longer out is accepted as well; only one still out under another
    // kind is passed over.
    if (id != kNoRequest && (other_kind == out.end() || other_kind->ask == ask)) return id;
    // With changes out at 10.5 and 11 and `confirms` naming 11, the first is skipped and the
    // second's id is returned; prices must be exactly equal.
    auto asked = std::find_if(out.begin(), out.end(), [&](const Pending& p) {
        return p.ask == ask && (!confirms || p.terms.price == confirms->price);
    });
    return asked == out.end() || ask == Ask::new_order ? kNoRequest : asked->id;
}

}  // namespace velmora::engine
