#include "engine/order_book_rules.hpp"

#include <algorithm>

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

bool shows(const Rec& order, Status status) {
    return order.is(field<"orderstatus">(), status.text) && order.is(field<"statuscode">(), status.code);
}

bool settled(const Rec& order) {
    // The code first: a short text most statuses already differ in.
    nb::object code = order.get(field<"statuscode">());
    if (!PyUnicode_Check(code.ptr())) return false;
    std::string_view text = py::utf8_text(code);
    for (Status final : {kCancelled, kFilled, kReduced}) {
        if (text != final.code) continue;
        bool working = final.code != kCancelled.code && order.quantity(field<"nomatchqty">()) > 0;
        return !working && order.is(field<"orderstatus">(), final.text);
    }
    return false;
}

void learn_size(OrderBook& book, const Rec& order, const Rec& reply) {
    if (!book.size_guessed(order)) return;
    long long named = reply.quantity(field<"orderqty">());
    if (named <= 0) return;
    order.set_quantity(field<"orderqty">(), named);
    book.size_known(order);
}

void grow_guessed_size(const Rec& order) {
    long long learnt = order.quantity(field<"matchqty">()) + order.quantity(field<"nomatchqty">()) +
                       order.quantity(field<"delqty">());
    if (learnt > order.quantity(field<"orderqty">())) order.set_quantity(field<"orderqty">(), learnt);
}

void keep_own_seq(const Rec& order, nb::handle seq) {
    nb::object own = order.get(field<"seq">());
    if (own.is_none() || is_empty_text(own)) order.set(field<"seq">(), stripped(seq));
}

bool pending(const Rec& order) {
    nb::object status = order.get(field<"orderstatus">());
    for (Status marked : {kCancelling, kReducing, kChanging})
        if (text_is(status, marked.text)) return true;
    return false;
}

namespace {

// `other` held what arrived under the order number before `kept`, the
// record of the user's request, was filed for it: the most filled of the two;
// the most taken away, where a size `other` guessed from its first fill fell
// short of the order by what had been taken away before that fill; working,
// the least either was told still works; the history of both; and the status
// that says so. What `other` showed final by its guessed size is final only
// if the joined quantities say so. A request of the user's still pending on
// `other` stays pending until every lot is filled or taken away.
void take_news(OrderBook& book, const Rec& kept, const Rec& other) {
    auto most = [&](PyObject* name) { return std::max(kept.quantity(name), other.quantity(name)); };
    long long ordered = kept.quantity(field<"orderqty">());
    if (ordered <= 0) ordered = other.quantity(field<"orderqty">());
    long long matched = most(field<"matchqty">()), deleted = most(field<"delqty">());
    bool guessed = book.size_guessed(other);
    if (ordered > 0 && guessed) {
        long long short_by = ordered - book.first_guess(other) - deleted;
        if (short_by > 0) {
            deleted += short_by;
            book.count_ahead(other, short_by);
        }
    }
    long long told = other.quantity(field<"nomatchqty">());
    long long unmatched = ordered > 0 ? std::min(working(ordered, matched, deleted), told) : told;
    kept.set_quantity(field<"matchqty">(), matched);
    kept.set_quantity(field<"delqty">(), deleted);
    kept.set_quantity(field<"nomatchqty">(), unmatched);

    bool told_status = !is_empty_text(other.get(field<"orderstatus">()));
    bool done = ordered > 0 && matched > 0 && unmatched <= 0 && matched + deleted >= ordered;
    bool final = settled(other) && (shows(other, kCancelled) || !guessed);
    if (final || (!done && (pending(other) || (told_status && matched <= 0)))) {
        kept.copy(field<"orderstatus">(), other);
        kept.copy(field<"statuscode">(), other);
    } else if (matched > 0) {
        set_status(kept, fill_status(ordered > 0 ? unmatched : 0));
    }

    nb::object history = kept.get(field<"rawstatus">()), later = other.get(field<"rawstatus">());
    if (PyUnicode_Check(history.ptr()) && PyUnicode_Check(later.ptr()))
        kept.set(field<"rawstatus">(), py::owned(PyUnicode_Concat(history.ptr(), later.ptr())));
    for (PyObject* name : {field<"orderno">(), field<"networkid">()})
        if (is_empty_text(kept.get(name))) kept.copy(name, other);
}

// Every field of `from` written on `to`.
void copy_fields(const Rec& to, const Rec& from) {
    nb::handle type = (PyObject*)Py_TYPE(from.handle().ptr());
    nb::object fields = nb::getattr(type, "__dataclass_fields__", nb::none());
    if (fields.is_none()) fields = from.handle().attr("__dict__");
    for (nb::handle name : nb::list(fields)) to.copy(name.ptr(), from);
}

// Every entry of the book that holds `replaced` holds `kept` instead.
void take_place(OrderBook& book, const Rec& kept, const Rec& replaced) {
    for (PyObject* name :
         {field<"_SeqData">(), field<"_NewSeqData">(), field<"_ordernoData">(), field<"_NetWorkidTable">()}) {
        nb::dict map = book.map(name);
        PyObject *key, *value;
        Py_ssize_t at = 0;
        while (PyDict_Next(map.ptr(), &at, &key, &value))
            if (value == replaced.handle().ptr()) store(map, key, kept.handle());
    }
    book.redirect_marks(replaced.handle(), kept.handle());
}

}  // namespace

Rec find_order(OrderBook& book, nb::handle seq, nb::handle orderno, bool* by_seq) {
    Rec order = book.find(seq, orderno, by_seq);
    if (!*by_seq || !PyUnicode_Check(orderno.ptr()) || is_empty_text(orderno)) return order;
    // A record that has its number was filed under it when it took it.
    if (order.get(field<"orderno">()).equal(orderno)) return order;
    nb::handle other = lookup(book.map(field<"_ordernoData">()), orderno);
    if (!other.is_valid() || other.is(order.handle())) return order;
    // The two become one in the record already handed to the user's
    // callbacks, which must stay the order's live record: it takes the joined
    // state, the order's own seq, size and terms among it.
    Rec held(other);
    take_news(book, order, held);
    copy_fields(held, order);
    book.size_known(held);
    take_place(book, held, order);
    return held;
}

}  // namespace velmora::engine
