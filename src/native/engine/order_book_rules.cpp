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

Status fill_status(const OrderBook& book, const Rec& order, long long still_working) {
    return still_working > 0 || book.counted_ahead(order) > 0 ? kPartlyFilled : kFilled;
}

bool names_a_size(const Rec& order, long long named) {
    return named > 0 && named >= order.quantity(field<"matchqty">()) + order.quantity(field<"delqty">());
}

void learn_size(OrderBook& book, const Rec& order, const Rec& reply) {
    if (!book.size_guessed(order)) return;
    long long named = reply.quantity(field<"orderqty">());
    // The guess is a lower bound: what falls below it is no size.
    if (!names_a_size(order, named) || named < order.quantity(field<"orderqty">())) return;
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

// The two records of one order meet. `sent` is the record order_send made,
// which the answer found by its seq; `early` holds what arrived under the
// order number before `sent` was filed for it (a fill without a seq, an
// answer to a request made elsewhere). `early` may already be in the user's
// hands, so it is the one kept: `sent` takes the joined state here, then
// passes its fields on to `early` and leaves the book. The joined state: the
// most filled of the two; the most taken away, where a size `early` guessed
// from its first fill fell short of the order by what had been taken away
// before that fill; working, the least either was told still works; the
// history of both; and the status that says so. What `early` showed final by
// its guessed size is final only if the joined quantities say so. A request
// of the user's still pending on `early` stays pending until every lot is
// filled or taken away.
void take_news(OrderBook& book, const Rec& sent, const Rec& early) {
    auto most = [&](PyObject* name) { return std::max(sent.quantity(name), early.quantity(name)); };
    long long ordered = sent.quantity(field<"orderqty">());
    if (ordered <= 0) ordered = early.quantity(field<"orderqty">());
    long long matched = most(field<"matchqty">()), deleted = most(field<"delqty">());
    bool guessed = book.size_guessed(early);
    if (ordered > 0 && guessed) {
        long long short_by = ordered - book.first_guess(early) - deleted;
        if (short_by > 0) {
            deleted += short_by;
            book.count_ahead(early, short_by);
        }
    }
    long long told = early.quantity(field<"nomatchqty">());
    long long unmatched = ordered > 0 ? std::min(working(ordered, matched, deleted), told) : told;
    sent.set_quantity(field<"matchqty">(), matched);
    sent.set_quantity(field<"delqty">(), deleted);
    sent.set_quantity(field<"nomatchqty">(), unmatched);

    bool told_status = !is_empty_text(early.get(field<"orderstatus">()));
    bool done = ordered > 0 && matched > 0 && unmatched <= 0 && matched + deleted >= ordered;
    bool final = settled(early) && (shows(early, kCancelled) || !guessed);
    if (final || (!done && (pending(early) || (told_status && matched <= 0)))) {
        sent.copy(field<"orderstatus">(), early);
        sent.copy(field<"statuscode">(), early);
    } else if (matched > 0) {
        // A fill status `early` showed final stays: the record was handed out so.
        bool showed_filled = unmatched <= 0 && settled(early) && shows(early, kFilled);
        set_status(sent, showed_filled ? kFilled : fill_status(book, early, ordered > 0 ? unmatched : 0));
    }

    nb::object history = sent.get(field<"rawstatus">()), later = early.get(field<"rawstatus">());
    if (PyUnicode_Check(history.ptr()) && PyUnicode_Check(later.ptr()))
        sent.set(field<"rawstatus">(), py::owned(PyUnicode_Concat(history.ptr(), later.ptr())));
    for (PyObject* name : {field<"orderno">(), field<"networkid">()})
        if (is_empty_text(sent.get(name))) sent.copy(name, early);
}

// The terms a confirmed price change sets.
bool is_term(nb::handle name) {
    for (PyObject* term : {field<"price">(), field<"ordertype">(), field<"ordercondition">(),
                           field<"stopprice">(), field<"opencloseflag">()})
        if (name.equal(nb::handle(term))) return true;
    return false;
}

// Every field of `from` written on `to`; the terms too with `with_terms`.
void copy_fields(const Rec& to, const Rec& from, bool with_terms) {
    nb::handle type = (PyObject*)Py_TYPE(from.handle().ptr());
    nb::object fields = nb::getattr(type, "__dataclass_fields__", nb::none());
    if (fields.is_none()) fields = from.handle().attr("__dict__");
    for (nb::handle name : nb::list(fields))
        if (with_terms || !is_term(name)) to.copy(name.ptr(), from);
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
    // state, the order's own seq and size among it. The terms the broker
    // confirmed last stay: the order's own, unless a price change of the
    // user's or made elsewhere was confirmed on `early`.
    Rec early(other);
    bool own_terms = !book.repriced(early);
    book.carry_over(order, early);
    take_news(book, order, early);
    copy_fields(early, order, own_terms);
    book.size_known(early);
    take_place(book, early, order);
    return early;
}

}  // namespace velmora::engine
