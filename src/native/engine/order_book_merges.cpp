#include "engine/order_book_merges.hpp"

#include "engine/order_book.hpp"
#include "engine/order_book_request.hpp"
#include "engine/order_book_rules.hpp"
#include "py/errors.hpp"
#include "py/text.hpp"

namespace velmora::engine {

using py::to_bytes;
using py::utf8_text;

namespace {

// What a request asks for; a price change may also be "M" here.
Exec request_kind(const Rec& request) {
    nb::object exectype = request.get(field<"exectype">());
    Exec kind = exec_of(exectype);
    if (kind == Exec::other && text_is(exectype, "M")) return Exec::change;
    return kind;
}

void mark_known_order(const Rec& order, const Rec& request, Exec kind) {
    // A request for an order that has settled will be refused: the order
    // keeps showing what it is, and its terms.
    bool marks = !settled(order);
    if (kind != Exec::reduce) order.set(field<"rawstatus">(), "1");
    if (marks && kind == Exec::change) {
        order.copy(field<"ordertype">(), request);
        order.copy(field<"ordercondition">(), request);
        order.copy(field<"price">(), request);
    }
    if (marks)
        set_status(order, kind == Exec::cancel ? kCancelling : kind == Exec::change ? kChanging : kReducing);
    order.copy(field<"note">(), request);
}

// The record of a new order: the request's terms, nothing merged yet.
void fill_new_order(const OrderBookVariant& variant, const Rec& order, const Rec& request, nb::handle seq) {
    order.set(field<"seq">(), seq);
    order.set(field<"ordertime">(), local_time("%H:%M:%S"));
    order.set(field<"mdate">(), stamp());
    for (const Copy& c : variant.fixed.new_order_copies)
        order.copy(c.to(), request, c.from ? c.from() : nullptr);
    if (variant.fixed.new_order_extra) variant.fixed.new_order_extra(order, request);
    for (PyObject* name : {field<"matchqty">(), field<"nomatchqty">(), field<"delqty">()})
        order.set_quantity(name, 0);
    set_status(order, kOrdering);
    for (PyObject* name : {field<"ae">(), field<"odrmedia">(), field<"order_src">()})
        order.copy(name, request);
    order.set(field<"tradedate">(), local_time("%Y%m%d"));
    for (PyObject* name : {field<"op">(), field<"aeflag">(), field<"loginid">(), field<"note">()})
        order.copy(name, request);
    order.set(field<"rawstatus">(), "1");
}

// No fill is of a quantity below nothing: one that says so is refused
// whole, and its text reaches the desk's log and on_error.
void refuse_a_negative_fill(const Rec& fill) {
    long long quantity = fill.quantity(field<"matchqty">());
    if (quantity < 0) throw nb::value_error(nb::str("成交數量為負, 不予處理: {}").format(quantity).c_str());
}

}  // namespace

nb::tuple order_send(OrderBook& book, nb::handle obj) {
    OrderBookVariant& variant = book.variant();
    // The body first: a request that cannot go out draws no number.
    std::string body = render_body(variant, obj, true);
    auto held = book.lock();
    nb::object seq = draw_seq(book);
    Rec request(obj, variant.learnt.request_slots);
    Exec kind = request_kind(request);
    Rec order;
    nb::object known;
    bool changes = kind == Exec::cancel || kind == Exec::reduce || kind == Exec::change;
    if (changes) {
        known = book.map(field<"_ordernoData">())[request.get(field<"orderno">())];
        order = Rec(known);
    }
    // The frame before the book: a request whose frame fails leaves no mark.
    nb::object pair = order_frames(variant, utf8_text(seq), body);
    if (kind == Exec::new_order) {
        Rec record = book.new_order_record();
        fill_new_order(variant, record, request, seq);
        store(book.map(field<"_SeqData">()), seq, record.handle());
        book.remember_marks(book.marks_of(seq, nb::borrow(record.handle()), true));
    } else if (changes) {
        OrderBook::Marked marked = book.marks_of(seq, known, false);
        mark_known_order(order, request, kind);
        store(book.map(field<"_NewSeqData">()), seq, known);
        book.remember_marks(std::move(marked));
    }
    return nb::make_tuple(seq, pair[0], pair[1]);
}

nb::object parse_match(OrderBook& book, nb::handle obj, nb::handle seq) {
    OrderBookVariant& variant = book.variant();
    auto held = book.lock();
    Rec fill(obj);
    nb::object execid = fill.get(field<"execid">());
    nb::dict matches = book.map(field<"_matchData">());
    // An empty fill id names no fill: it is never taken for a repeat.
    bool has_id = !is_empty_text(execid);
    if (has_id && lookup(matches, execid).is_valid()) return nb::none();
    if (exec_of(fill.get(field<"exectype">())) != Exec::error) refuse_a_negative_fill(fill);

    Rec m = book.new_fill_record();
    for (const Copy& c : variant.fixed.fill_copies) m.copy(c.to(), fill, c.from ? c.from() : nullptr);
    nb::object now = stamp();  // the fill and its order, stamped alike
    m.set(field<"mdate">(), now);

    nb::object orderno = fill.get(field<"orderno">());
    nb::object networkid = fill.get(field<"networkid">());
    bool by_seq = false;
    Rec order = find_order(book, seq, orderno, &by_seq);
    if (order) {
        order.set(field<"orderno">(), orderno);
        order.copy(field<"tradedate">(), fill);
        keep_own_seq(order, seq);
        order.set(field<"mdate">(), now);
        order.set(field<"networkid">(), networkid);
        variant.fixed.merge_fill(book, order, fill);
        book.file_found(order, by_seq, orderno, variant.fixed.file_networkid ? networkid : nb::handle());
    } else {
        order = book.new_order_record();
        for (const Copy& c : variant.fixed.unknown_fill_copies)
            order.copy(c.to(), fill, c.from ? c.from() : nullptr);
        order.set(field<"seq">(), seq);
        order.set(field<"mdate">(), now);
        // What was ordered is at least what is filled and what still works,
        // so that a later fill does not show a partly filled order as complete.
        if (exec_of(fill.get(field<"exectype">())) != Exec::error) {
            long long guess = fill.quantity(field<"leavesqty">()) + fill.quantity(field<"cumqty">());
            order.set_quantity(field<"orderqty">(), guess);
            book.guess_size(order, guess);
        }
        variant.fixed.seed_from_fill(book, order, fill);
        book.file_new(order, seq, networkid, orderno);
    }
    // Recorded once merged: a fill whose merge failed can still be merged.
    if (has_id) store(matches, execid, m.handle());
    return nb::make_tuple(order.handle(), m.handle());
}

nb::object parse_error(OrderBook& book, nb::handle returncode, nb::handle message, nb::handle seq) {
    auto held = book.lock();
    nb::object key = stripped(seq);
    if (is_empty_text(key)) return nb::none();
    nb::handle found = lookup(book.map(field<"_SeqData">()), key);
    bool change = false;
    if (!found.is_valid()) {
        found = lookup(book.map(field<"_NewSeqData">()), key);
        change = found.is_valid();
    }
    if (!found.is_valid()) return nb::none();
    // The same error frame again (a later answer may have confirmed another
    // request since) changes nothing.
    OrderBook::ReplyNote note(book, OrderBook::refusal_key(key, returncode, message));
    if (note.repeat()) return nb::borrow(found);
    // A refused change never took effect: the order works at the terms it replaced.
    if (change) book.refused(key, kTermMarks);
    Rec order(found);
    // A request refused for an order that has settled does not unsettle it.
    if (!settled(order)) {
        nb::object text = nb::str("中台回覆錯誤:") + nb::borrow(returncode);
        text = text + nb::str(" ") + nb::borrow(message);
        order.set(field<"orderstatus">(), text);
        order.set(field<"statuscode">(), "9999");
    }
    order.set(field<"mdate">(), stamp());
    note.merged();
    return nb::borrow(found);
}

}  // namespace velmora::engine
