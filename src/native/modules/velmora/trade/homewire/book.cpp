// The domestic order book: its merge rules, then its tables. A record's
// `rawstatus` tells its story in markers: "1" request sent, "2" new-order
// acknowledgement, "3" other acknowledgement, "4" fill, "5" error reply,
// "E"/"e" an event met without an acknowledgement ("e": a fill came first,
// which changes how the new order's acknowledgement reads).
#include "engine/order_book.hpp"
#include "engine/order_book_rules.hpp"
#include "py/columns.hpp"

namespace velmora::homewire {

using engine::Copy;
using engine::Exec;
using engine::field;
using engine::OrderBook;
using engine::Rec;
using engine::Status;
using engine::WireField;
using velmora::py::concat;

namespace {

using py::Column;
using enum py::Kind;

struct Quantities {
    long long ordered, matched, unmatched, deleted;
    static Quantities of(const Rec& order) {
        return {order.quantity(field<"orderqty">()), order.quantity(field<"matchqty">()),
                order.quantity(field<"nomatchqty">()), order.quantity(field<"delqty">())};
    }
};

// What the answer to a cancel or reduction took away: never less than
// nothing, also when its `befsqty` came blank.
long long taken_away(const Rec& reply) {
    return std::max(reply.quantity(field<"befsqty">()) - reply.quantity(field<"leavesqty">()), 0LL);
}

// Quantities of an order the book knows, from one acknowledgement. A new
// order's acknowledgement reports what worked when it was sent: it never
// brings back lots the book knows filled or taken away since, nor raises
// what works once fills are merged. Of an order whose size the book guessed,
// what works is what the server said last.
void merge_reply_quantities(OrderBook& book, const Rec& order, const Rec& reply, Exec ex, bool fill_marked) {
    bool guessed = book.size_guessed(order);
    if (ex == Exec::cancel || ex == Exec::reduce) {
        Quantities q = Quantities::of(order);
        long long reduced = book.not_yet_counted(order, taken_away(reply));
        if (guessed) {
            order.set_quantity(field<"delqty">(), q.deleted + reduced);
            order.set_quantity(field<"nomatchqty">(),
                               std::min(q.unmatched, reply.quantity(field<"leavesqty">())));
            engine::grow_guessed_size(order);
        } else if (q.ordered > 0) {
            if (q.ordered - q.matched - (q.deleted + reduced) >= 0) q.deleted += reduced;
            order.set_quantity(field<"delqty">(), q.deleted);
            order.set_quantity(field<"nomatchqty">(), engine::working(q.ordered, q.matched, q.deleted));
        } else {
            order.set_quantity(field<"delqty">(), q.deleted + reduced);
        }
    } else if (ex == Exec::new_order && !fill_marked) {
        Quantities q = Quantities::of(order);
        long long leaves = reply.quantity(field<"leavesqty">());
        if (guessed || q.matched > 0) leaves = std::min(leaves, q.unmatched);
        if (!guessed && q.ordered > 0)
            leaves = std::min(leaves, engine::working(q.ordered, q.matched, q.deleted));
        order.set_quantity(field<"nomatchqty">(), leaves);
    }
}

// The status a new order's acknowledgement gives; nothing keeps the status
// the order has. `filled_first`: fills were merged before it.
std::optional<Status> ordered_status(const Rec& order, const Rec& reply, bool filled_first) {
    if (!filled_first) return engine::kOrdered;
    Quantities q = Quantities::of(order);
    nb::object condition = reply.get(field<"ordercondition">());
    long long open = q.ordered - q.matched;
    if (engine::text_is(condition, "R")) {
        if (q.matched > 0) return engine::fill_status(open);
        if (q.deleted == 0) return engine::kOrdered;
        return std::nullopt;
    }
    if (engine::text_is(condition, "I") || engine::text_is(condition, "F"))
        return q.matched > 0 && open <= 0 ? engine::kFilled : engine::kCancelled;
    return std::nullopt;
}

// The status the acknowledgement of a cancel, reduction or price change gives.
std::optional<Status> changed_status(const Rec& order, const Rec& reply, Exec ex) {
    Quantities q = Quantities::of(order);
    bool rest = engine::text_is(reply.get(field<"ordercondition">()), "R");
    switch (ex) {
        case Exec::cancel:
            return engine::kCancelled;
        case Exec::reduce:
            if (q.matched > 0) return rest ? engine::kReduced : engine::kCancelled;
            return q.unmatched == 0 ? engine::kCancelled : engine::kReduced;
        case Exec::change:
            if (q.matched > 0 && q.ordered - q.matched <= 0) return engine::kFilled;
            return engine::kChanged;
        default:
            return std::nullopt;
    }
}

void copy_reply_status(const Rec& order, const Rec& reply) {
    order.copy(field<"orderstatus">(), reply);
    order.copy(field<"statuscode">(), reply);
}

void append_acknowledgement_markers(const Rec& order, Exec ex, bool after_request) {
    switch (ex) {
        case Exec::new_order:
            order.append(field<"rawstatus">(), "2");
            break;
        case Exec::cancel:
        case Exec::reduce:
        case Exec::change:
            order.append(field<"rawstatus">(), "3");
            if (!after_request || !order.contains(field<"rawstatus">(), '2'))
                order.append(field<"rawstatus">(), "E");
            break;
        case Exec::error:
            if (after_request) order.append(field<"rawstatus">(), "5");
            break;
        default:
            break;
    }
}

// The status a reply gives an order the book knows that has not settled.
// A fill came while no new order's acknowledgement stood in the history
// ("e"): only that acknowledgement, and an error reply, read differently.
void take_reply_status(const Rec& order, const Rec& reply, Exec ex, bool fill_marked) {
    if (ex == Exec::error) {
        // After a fill that came first ("e") the fill's status stands, not a
        // request's mark the reply answers.
        if (!fill_marked || engine::pending(order)) copy_reply_status(order, reply);
    } else if (ex == Exec::new_order) {
        // It answers none of the user's requests: one still pending stays so.
        if (engine::pending(order)) return;
        // The fills the book holds came first, also where a request's mark
        // has cleared their "e".
        bool filled_first = fill_marked || order.quantity(field<"matchqty">()) > 0;
        if (auto status = ordered_status(order, reply, filled_first)) engine::set_status(order, *status);
    } else if (auto status = changed_status(order, reply, ex)) {
        engine::set_status(order, *status);
    }
}

// What a reply writes on an order besides its quantities and status.
struct Takes {
    bool terms, size;
};

// Merges a reply into an order the book knows. A settled order keeps its
// terms (a late price change never took effect); once a price change is
// confirmed, only a later one moves them (a late answer carries older terms).
// An answer never changes a size the book knows: an answer to a cancel,
// reduction or change may name its request's own quantity.
Takes merge_known_order(OrderBook& book, const Rec& order, const Rec& reply, Exec ex, nb::handle seq) {
    engine::learn_size(book, order, reply);
    bool size = order.quantity(field<"orderqty">()) <= 0 && !book.size_guessed(order) &&
                engine::names_a_size(order, reply.quantity(field<"orderqty">()));
    bool moves = !engine::settled(order);
    bool fill_marked = order.contains(field<"rawstatus">(), 'e');
    if (ex == Exec::error) {
        // A refused change never took effect: the order works at the terms it replaced.
        book.refused(seq, engine::kTermMarks);
    } else {
        merge_reply_quantities(book, order, reply, ex, fill_marked);
    }
    Takes takes{moves && (ex == Exec::change || !book.repriced(order)), size};
    if (moves && ex == Exec::change) book.note_repriced(order);
    if (order.is(field<"statuscode">(), engine::kFrozenCode)) return takes;
    if (moves) take_reply_status(order, reply, ex, fill_marked);
    append_acknowledgement_markers(order, ex, true);
    return takes;
}

void fill_unknown_order(const Rec& order, const Rec& reply, Exec ex, nb::handle seq) {
    for (PyObject* name : {field<"productkind">(), field<"brokerid">(), field<"investoracno">(),
                           field<"subact">(), field<"productid">(), field<"bs">()})
        order.copy(name, reply);
    order.set(field<"seq">(), seq);
    if (ex != Exec::error) {
        long long deleted = order.quantity(field<"delqty">());
        if (ex == Exec::cancel || ex == Exec::reduce) deleted += taken_away(reply);
        order.set_quantity(field<"delqty">(), deleted);
        // Never more working than is left of the order the reply names.
        long long leaves = reply.quantity(field<"leavesqty">()),
                  ordered = reply.quantity(field<"orderqty">());
        order.set_quantity(field<"nomatchqty">(),
                           ordered > 0 ? std::min(leaves, engine::working(ordered, 0, deleted)) : leaves);
    }
    switch (ex) {
        case Exec::new_order:
            engine::set_status(order, engine::kOrdered);
            break;
        case Exec::cancel:
            engine::set_status(order, engine::kCancelled);
            break;
        case Exec::reduce:
            engine::set_status(order, engine::kReduced);
            break;
        case Exec::change:
            engine::set_status(order, engine::kChanged);
            break;
        case Exec::error:
            copy_reply_status(order, reply);
            break;
        default:
            break;
    }
    append_acknowledgement_markers(order, ex, false);
}

// What every reply copies into its order, found or made; an order that has
// settled keeps its terms (a late price change never took effect).
void copy_reply_fields(const Rec& order, const Rec& reply, Takes takes) {
    order.copy(field<"orderno">(), reply);
    order.copy(field<"ordertime">(), reply);
    order.copy(field<"networkid">(), reply);
    order.set(field<"opencloseflag">(), engine::stripped(reply.get(field<"opencloseflag">())));
    if (takes.terms)
        for (PyObject* name : {field<"ordertype">(), field<"ordercondition">(), field<"price">()})
            order.copy(name, reply);
    if (takes.size) order.copy(field<"orderqty">(), reply);
    for (PyObject* name : {field<"ae">(), field<"odrsrc">(), field<"odrmedia">(), field<"order_src">(),
                           field<"tradedate">(), field<"op">(), field<"aeflag">(), field<"loginid">()})
        order.copy(name, reply);
    order.set(field<"mdate">(), engine::stamp());
}

// Every field of a reply, interned, in its order.
std::span<PyObject* const> reply_field_names();

// A reply the server sends again (after a reconnection) is merged once: the
// same serial of the same order answering the same request; without a
// serial, a reply whose every field is the same.
std::optional<std::string> repeat_key(const Rec& reply, nb::handle orderno, nb::handle oriseq,
                                      nb::handle type) {
    nb::object serial = reply.get(field<"orderreplyserialno">());
    if (!serial.is_none() && !engine::is_empty_text(serial))
        return OrderBook::reply_key(orderno, {oriseq, type, serial});
    std::vector<nb::object> fields{nb::borrow(oriseq)};
    for (PyObject* name : reply_field_names()) fields.push_back(reply.get(name));
    std::vector<nb::handle> identity(fields.begin(), fields.end());
    return OrderBook::reply_key(orderno, identity);
}

nb::object parse_reply(OrderBook& book, const Rec& reply, nb::handle seq) {
    nb::object orderno = reply.get(field<"orderno">());
    nb::object type = reply.get(field<"exectype">());
    nb::object oriseq = reply.get(field<"oriseq">());
    OrderBook::ReplyNote note(book, repeat_key(reply, orderno, oriseq, type));
    if (note.repeat()) return nb::none();
    Exec ex = engine::exec_of(type);
    nb::object orinetworkid = reply.get(field<"orinetworkid">());
    bool by_seq = false;
    Rec order = engine::find_order(book, oriseq, orderno, &by_seq);
    Takes takes{true, true};
    if (order) {
        takes = merge_known_order(book, order, reply, ex, oriseq);
        if (ex == Exec::new_order) {
            book.file_found(order, true, orderno, orinetworkid);
        } else {
            book.file_found(order, by_seq, orderno, nb::handle());
        }
    } else {
        order = book.new_order_record();
        fill_unknown_order(order, reply, ex, seq);
        if (ex == Exec::change) book.note_repriced(order);
        book.file_new(order, seq, orinetworkid, orderno);
    }
    copy_reply_fields(order, reply, takes);
    note.merged();
    return nb::borrow(order.handle());
}

void merge_fill(OrderBook& book, const Rec& order, const Rec& fill) {
    // A fill that arrives after a confirmed cancel leaves the order cancelled.
    bool moves = !engine::settled(order);
    Exec type = engine::exec_of(fill.get(field<"exectype">()));
    if (type != Exec::error) {
        long long had_matched = order.quantity(field<"matchqty">());
        long long matched = had_matched + fill.quantity(field<"matchqty">());
        order.set_quantity(field<"matchqty">(), matched);
        long long ordered = order.quantity(field<"orderqty">());
        long long leaves = std::max(fill.quantity(field<"leavesqty">()), 0LL);
        if (book.size_guessed(order)) {
            // What still works is what the server said last, not what a size too small leaves.
            order.set_quantity(field<"nomatchqty">(),
                               std::min(order.quantity(field<"nomatchqty">()), leaves));
            engine::grow_guessed_size(order);
        } else if (ordered > 0) {
            // A fill that reports its cumulative quantity is the server's word:
            // what it leaves works at most, and what had neither filled by then
            // nor was left was taken away (an order killed after a part
            // filled), answered yet or not.
            long long deleted = order.quantity(field<"delqty">());
            long long cumulative = fill.quantity(field<"cumqty">());
            long long unmatched = engine::working(ordered, matched, deleted);
            if (cumulative > 0) {
                long long told_away = std::min(ordered - cumulative - leaves, ordered - matched);
                if (told_away > deleted) {
                    book.count_ahead(order, told_away - deleted);
                    order.set_quantity(field<"delqty">(), told_away);
                }
                unmatched = std::min(engine::working(ordered, matched, std::max(deleted, told_away)), leaves);
            }
            // What works only ever falls: lots taken away that the book has
            // not heard of yet never come back as working.
            if (had_matched > 0) unmatched = std::min(unmatched, order.quantity(field<"nomatchqty">()));
            order.set_quantity(field<"nomatchqty">(), unmatched);
        }
    }
    if (engine::is_fill(type) && moves && !order.is(field<"statuscode">(), engine::kFrozenCode)) {
        long long ordered = order.quantity(field<"orderqty">());
        engine::set_status(
            order, engine::fill_status(book, order, ordered > 0 ? order.quantity(field<"nomatchqty">()) : 0));
    }
    order.append(field<"rawstatus">(), "4");
    if (!order.contains(field<"rawstatus">(), '2')) order.append(field<"rawstatus">(), "e");
}

void seed_from_fill(OrderBook&, const Rec& order, const Rec& fill) {
    if (engine::exec_of(fill.get(field<"exectype">())) != Exec::error) {
        order.copy(field<"nomatchqty">(), fill, field<"leavesqty">());
        // This fill alone: the earlier ones are added as they arrive, each once.
        order.copy(field<"matchqty">(), fill);
    }
    order.append(field<"rawstatus">(), "4E");
}

// ---- the request, the reply and fill bodies, what is copied where -----------

// The domestic request: account, product and terms, source, flow group,
// signature.
constexpr std::array<WireField, 7> kSend200Terms = {{
    {"productid", "''"},
    {"bs", "''"},
    {"ordertype", "''"},
    {"price", "0"},
    {"orderqty", "0"},
    {"ordercondition", "''"},
    {"opencloseflag", "''"},
}};
constexpr std::array<WireField, 1> kFlowGroup = {{{"flowgroup", "''"}}};
constexpr auto kSend200 = concat(engine::kRequestAccount, kSend200Terms, engine::kRequestSource, kFlowGroup,
                                 engine::kRequestSignature);

constexpr Column kResponse300[] = {
    {"tradeseq", text},
    {"networkid", text},
    {"orinetworkid", text},
    {"exectype", text},
    {"ordertime", text},
    {"orderno", text},
    {"productkind", text},
    {"brokerid", text},
    {"investoracno", text},
    {"subact", text},
    {"productid", text},
    {"bs", text},
    {"ordertype", text},
    {"price", real},
    {"orderqty", integer},
    {"ordercondition", text},
    {"opencloseflag", text},
    {"befsqty", integer},
    {"leavesqty", integer},
    {"statuscode", text},
    {"orderstatus", text},
    {"ordernoserialno", text},
    {"orderreplyserialno", text},
    {"ae", text},
    {"odrsrc", text},
    {"odrmedia", text},
    {"order_src", text},
    {"flowgroup", text},
    {"tradedate", text},
    {"acccountdate", text},
    {"note", text},
    {"op", text},
    {"aeflag", text},
    {"loginid", text},
    {"sourcecode", text},
    {"oriseq", text, py::kOwnPlace, py::Read::stripped},
};

std::span<PyObject* const> reply_field_names() {
    static const std::vector<PyObject*> names = [] {
        std::vector<PyObject*> interned;
        for (const Column& c : kResponse300) interned.push_back(py::static_name(c.name).ptr());
        return interned;
    }();
    return names;
}

constexpr Column kResponse301[] = {
    {"tradeseq", text},     {"networkid", text},   {"orinetworkid", text},  {"exectype", text},
    {"matchtime", text},    {"orderno", text},     {"productkind", text},   {"brokerid", text},
    {"investoracno", text}, {"subact", text},      {"productid", text},     {"bs", text},
    {"matchprice", real},   {"matchqty", integer}, {"opencloseflag", text}, {"befsqty", integer},
    {"leavesqty", integer}, {"cumqty", integer},   {"execid", text},        {"ae", text},
    {"productid1", text},   {"bs1", text},         {"matchprice1", real},   {"matchqty1", integer},
    {"productid2", text},   {"bs2", text},         {"matchprice2", real},   {"matchqty2", integer},
    {"cuttype", text},      {"flowgroup", text},   {"tradedate", text},     {"accountdate", text},
};

constexpr Copy kFillCopies[] = {
    {field<"brokerid">},
    {field<"investoracno">},
    {field<"networkid">},
    {field<"matchtime">},
    {field<"orderno">},
    {field<"subact">},
    {field<"productkind">},
    {field<"productid">},
    {field<"bs">},
    {field<"matchprice">},
    {field<"matchqty">},
    {field<"matchseq">, field<"execid">},
    {field<"matchpricefoot1">, field<"matchprice1">},
    {field<"matchpricefoot2">, field<"matchprice2">},
};

constexpr Copy kUnknownFillCopies[] = {
    {field<"networkid">}, {field<"orderno">},      {field<"productkind">},
    {field<"brokerid">},  {field<"investoracno">}, {field<"subact">},
    {field<"productid">}, {field<"bs">},           {field<"price">, field<"matchprice">},
};

constexpr Copy kNewOrderCopies[] = {
    {field<"orderno">},      {field<"productkind">},    {field<"brokerid">},
    {field<"investoracno">}, {field<"subact">},         {field<"productid">},
    {field<"bs">},           {field<"ordertype">},      {field<"price">},
    {field<"orderqty">},     {field<"ordercondition">}, {field<"opencloseflag">},
};

constexpr engine::OrderBookDescription kDescription = {
    .class_name = "HomeWire",
    .class_doc = "內期委託訊息與委託簿",
    .records_module = "velmora.trade.homerecs",
    .order_record = "DOrderReply",
    .fill_record = "DMatchReply",
    .order_function = "HOMEDESK_ORDER",
    .request_name = "Send200",
    .request_fields = kSend200,
    .none_as_empty = false,
    .reply = {"Response300", "回報資料", kResponse300},
    .fill = {"Response301", "成回", kResponse301},
    .new_order_copies = kNewOrderCopies,
    .parse_reply = parse_reply,
    .fill_copies = kFillCopies,
    .merge_fill = merge_fill,
    .unknown_fill_copies = kUnknownFillCopies,
    .seed_from_fill = seed_from_fill,
    .file_networkid = false,
};

engine::OrderBookVariant book{kDescription};

}  // namespace

engine::OrderBookVariant& variant() { return book; }

}  // namespace velmora::homewire
