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

// The record of a new order: the request's terms, nothing merged yet.
void fill_new_order(const OrderBookVariant& variant, const Rec& order, const Rec& request, nb::handle seq) {
    order.set(field<"seq">(), seq);
    order.set(field<"ordertime">(), local_time("%H:%M:%S"));
    order.set(field<"mdate">(), stamp());
    for (const Copy& c : variant.fixed.new_order_copies)
        order.copy(c.to(), request, c.from ? c.from() : nullptr);
    if (variant.fixed.new_order_extra) variant.fixed.new_order_extra(order, request);
    for (PyObject* name : {field<"ae">(), field<"odrmedia">(), field<"order_src">()})
        order.copy(name, request);
    order.set(field<"tradedate">(), local_time("%Y%m%d"));
    for (PyObject* name : {field<"op">(), field<"aeflag">(), field<"loginid">(), field<"note">()})
        order.copy(name, request);
}

// No fill is of a quantity below nothing: one that says so is refused
// whole, and its text reaches the desk's log and on_error.
void refuse_a_negative_fill(const Rec& fill) {
    long long quantity = fill.quantity(field<"matchqty">());
    if (quantity < 0) throw nb::value_error(nb::str("成交數量為負, 不予處理: {}").format(quantity).c_str());
}

// The order the user's cancel, reduction or change names: the book's entry
// under its number, as `_ordernoData[orderno]` finds it (KeyError when none).
OrderEntry& named_order(OrderBook& book, const Rec& request) {
    nb::object orderno = request.get(field<"orderno">());
    OrderEntry* entry = book.by_orderno(orderno);
    if (!entry) {
        book.map(field<"_ordernoData">())[orderno];  // raises the KeyError users know
        throw nb::key_error();
    }
    return *entry;
}

// The size a new order's request names; a figure that is no size the book
// can count with (not a whole number, beyond range) leaves it unknown.
long long size_named(const Rec& request) {
    nb::object named = request.get(field<"orderqty">());
    if (PyLong_Check(named.ptr())) {
        int overflow = 0;
        long long size = PyLong_AsLongLongAndOverflow(named.ptr(), &overflow);
        if (size == -1 && PyErr_Occurred()) throw nb::python_error();
        return overflow ? 0 : size;
    }
    if (PyFloat_Check(named.ptr())) {
        double size = PyFloat_AS_DOUBLE(named.ptr());
        return size == double((long long)(size)) && size < 9.2e18 && size > -9.2e18 ? (long long)size : 0;
    }
    return 0;
}

}  // namespace

nb::tuple order_send(OrderBook& book, nb::handle obj) {
    OrderBookVariant& variant = book.variant();
    bool with_stop = variant.fixed.stop_and_open_close_terms;
    // The body first: a request that cannot go out draws no number.
    std::string body = render_body(variant, obj, true);
    auto held = book.lock();
    nb::object seq = draw_seq(book);
    Rec request(obj, variant.learnt.request_slots);
    Exec kind = request_kind(request);
    bool changes = kind == Exec::cancel || kind == Exec::reduce || kind == Exec::change;
    OrderEntry* known = changes ? &named_order(book, request) : nullptr;
    // The frame before the book: a request whose frame fails leaves no mark.
    nb::object pair = order_frames(variant, utf8_text(seq), body);
    RequestId id = book.next_request();
    if (kind == Exec::new_order) {
        Rec record = book.new_order_record();
        fill_new_order(variant, record, request, seq);
        Terms terms = terms_of(record, with_stop);
        OrderEntry& entry = book.add_entry(record);
        entry.terms_shown = terms_hash(terms);
        new_order(entry.state, id, size_named(record), std::move(terms));
        entry.terms_written = true;
        entry.history = "1";
        book.file_new(entry, seq, nb::handle(), nb::handle());
        book.note_request(seq, {&entry, id, true}, nb::object(), std::string());
        write_view(variant, entry);
    } else if (changes) {
        Rec order(known->record);
        Pending asked{id, ask_of(kind), {}};
        if (kind == Exec::change) {
            asked.terms = terms_of(request, with_stop);
            // A change that names no stop price or flag keeps the order's.
            if (with_stop) {
                asked.terms.stop_price = known->state.terms.stop_price;
                asked.terms.open_close = known->state.terms.open_close;
            }
        }
        std::string history_before = known->history;
        nb::object note_before = order.get(field<"note">());
        request_sent(known->state, std::move(asked));
        known->frozen = false;  // the user's request shows over a status the broker froze
        known->shows_status = true;
        if (kind != Exec::reduce) known->history = "1";
        order.copy(field<"note">(), request);
        store(book.map(field<"_NewSeqData">()), seq, known->record);
        book.note_request(seq, {known, id, false}, std::move(note_before), std::move(history_before));
        write_view(variant, *known);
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
    Exec kind = exec_of(fill.get(field<"exectype">()));
    if (kind != Exec::error) refuse_a_negative_fill(fill);

    Rec m = book.new_fill_record();
    for (const Copy& c : variant.fixed.fill_copies) m.copy(c.to(), fill, c.from ? c.from() : nullptr);
    nb::object now = stamp();  // the fill and its order, stamped alike
    m.set(field<"mdate">(), now);

    nb::object orderno = fill.get(field<"orderno">());
    nb::object networkid = fill.get(field<"networkid">());
    bool by_seq = false;
    OrderEntry* entry = book.find(seq, orderno, &by_seq);
    bool known = entry != nullptr;
    if (known) {
        Rec order(entry->record);
        order.set(field<"orderno">(), orderno);
        order.copy(field<"tradedate">(), fill);
        keep_own_seq(order, seq);
        order.set(field<"mdate">(), now);
        order.set(field<"networkid">(), networkid);
        if (is_fill(kind)) entry->shows_status = true;
    } else {
        Rec order = book.new_order_record();
        for (const Copy& c : variant.fixed.unknown_fill_copies)
            order.copy(c.to(), fill, c.from ? c.from() : nullptr);
        order.set(field<"seq">(), seq);
        order.set(field<"mdate">(), now);
        entry = &book.add_unknown(order);
        entry->shows_status = variant.fixed.fill_made_order_shows_status && is_fill(kind);
    }
    if (kind != Exec::error) {
        // What a fill leaves working is the server's word only with the cumulative figure it counts from.
        long long cumulative = fill.quantity(field<"cumqty">());
        filled(entry->state, {event_key(execid), fill.quantity(field<"matchqty">()),
                              fill.quantity(field<"leavesqty">()), cumulative, cumulative > 0});
    }
    variant.fixed.merge_fill(*entry, fill, known);
    if (known)
        book.file_found(*entry, by_seq, orderno, variant.fixed.file_networkid ? networkid : nb::handle());
    else
        book.file_new(*entry, seq, networkid, orderno);
    write_view(variant, *entry, false);
    // Recorded once merged: a fill whose merge failed can still be merged.
    if (has_id) store(matches, execid, m.handle());
    return nb::make_tuple(entry->record, m.handle());
}

nb::object parse_error(OrderBook& book, nb::handle returncode, nb::handle message, nb::handle seq) {
    auto held = book.lock();
    nb::object key = stripped(seq);
    if (is_empty_text(key)) return nb::none();
    std::optional<SentRequest> sent = book.request(key);
    OrderEntry* entry = nullptr;
    RequestId id = kNoRequest;
    if (sent) {
        entry = &book.live(*sent->entry);
        id = sent->id;
    } else {
        bool by_seq = false;
        entry = book.find(key, nb::none(), &by_seq);
    }
    if (!entry) return nb::none();
    // A refusal is known by the request it refuses: the same error frame
    // again, with whatever text, changes nothing.
    nb::object text = nb::str("中台回覆錯誤:") + nb::borrow(returncode);
    text = text + nb::str(" ") + nb::borrow(message);
    if (refused(entry->state, id, key_text(text), "9999")) {
        entry->shows_status = true;
        Rec(entry->record).set(field<"mdate">(), stamp());
        write_view(book.variant(), *entry);
    }
    return entry->record;
}

}  // namespace velmora::engine
