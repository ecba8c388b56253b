// The foreign order book: its merge rules, then its tables. Every reply or
// fill appends "2" to `rawstatus`; the filled and the taken-away quantities
// only grow and the working one is what is left, so a late or repeated
// message never undoes a newer one.
#include "engine/order_book.hpp"
#include "engine/order_book_rules.hpp"
#include "modules/velmora/trade/far_contract.hpp"
#include "py/columns.hpp"

namespace velmora::farwire {

using engine::Copy;
using engine::Exec;
using engine::field;
using engine::lookup;
using engine::OrderBook;
using engine::Rec;
using engine::WireField;
using velmora::py::concat;

namespace {

using py::Column;
using enum py::Kind;

// The contract of both legs, as requests, replies and fills all carry it.
constexpr auto kContract = trade::FarContractOnWire::copies;

struct Quantities {
    long long ordered, matched, unmatched, deleted;
    long long newly_deleted;  // lots this report showed taken away that no report before had
};

// What one report says of an order: `cumulative` lots filled, `leaves` still
// working, the rest of the order cancelled or reduced. Reports come late,
// again and out of order, while an order only ever fills and loses lots: the
// book keeps the most filled and the most taken away that any report showed,
// and what works is what is left, so the three never add up to more than
// the order. Of a size the book only guessed, too small when lots were taken
// away before the fill that made the record, nothing is clamped: what works
// is what the server said last, and the guess grows.
Quantities merge_quantities(const Rec& order, long long leaves, long long cumulative, bool new_order,
                            bool guessed) {
    long long ordered = order.quantity(field<"orderqty">());
    long long had_matched = order.quantity(field<"matchqty">()),
              had_deleted = order.quantity(field<"delqty">());
    long long matched = std::max(had_matched, cumulative);
    long long unmatched, deleted = 0;
    if (guessed) {
        deleted = std::max({had_deleted, ordered - leaves - cumulative, 0LL});
        unmatched = order.quantity(field<"nomatchqty">());
        if (new_order || unmatched >= leaves) unmatched = leaves;
    } else if (ordered > 0) {
        deleted = std::max(had_deleted, ordered - leaves - cumulative);
        deleted = std::clamp(deleted, 0LL, std::max(ordered - matched, 0LL));
        unmatched = engine::working(ordered, matched, deleted);
        // Once fills are merged what works only ever falls: a late answer, or
        // lots taken away that the book has not heard of yet, never raise it.
        if (had_matched > 0) unmatched = std::min(unmatched, order.quantity(field<"nomatchqty">()));
    } else {
        // An order whose size the book never learnt: the report's own figure.
        unmatched = order.quantity(field<"nomatchqty">());
        if (new_order || unmatched >= leaves) unmatched = leaves;
    }
    order.set_quantity(field<"nomatchqty">(), unmatched);
    if (matched != had_matched) order.set_quantity(field<"matchqty">(), matched);
    if (deleted != had_deleted) order.set_quantity(field<"delqty">(), deleted);
    if (guessed) engine::grow_guessed_size(order);
    deleted = std::max(deleted, had_deleted);
    return {ordered, matched, unmatched, deleted, deleted - had_deleted};
}

std::optional<engine::Status> acknowledged(Exec type) {
    switch (type) {
        case Exec::new_order:
            return engine::kOrdered;
        case Exec::cancel:
            return engine::kCancelled;
        case Exec::reduce:
            return engine::kReduced;
        case Exec::change:
            return engine::kChanged;
        default:
            return std::nullopt;
    }
}

// The status an acknowledgement gives a known order that has not settled.
// One whose every lot is filled stays filled; a new order's acknowledgement
// that comes after fills (late, or sent again) leaves the status the fills
// gave, and one that comes while a request of the user's is pending, which it
// does not answer, leaves that pending.
std::optional<engine::Status> acknowledged_status(const Rec& order, Exec type, const Quantities& q) {
    auto ack = acknowledged(type);
    if (!ack) return ack;
    if (q.matched > 0 && q.matched >= q.ordered) return engine::kFilled;
    if (type == Exec::new_order && (q.matched > 0 || engine::pending(order))) return std::nullopt;
    return ack;
}

// A reject takes the server's own status where it gives one, so a refused
// cancel does not stay "取消中"; false when it gives none.
bool take_reject_status(const Rec& order, const Rec& reply) {
    bool told = false;
    for (PyObject* name : {field<"orderstatus">(), field<"statuscode">()}) {
        nb::object value = reply.get(name);
        if (value.is_none() || engine::is_empty_text(value)) continue;
        order.set(name, value);
        told = true;
    }
    return told;
}

// A refusal answers the user's request under `seq`: the terms that request
// marked never took effect, and a refusal without a status of its own
// leaves what the request's mark replaced, or what the quantities say once
// that mark is forgotten.
void take_refusal(OrderBook& book, const Rec& order, const Rec& reply, nb::handle seq, bool moves) {
    bool told = moves && take_reject_status(order, reply);
    engine::MarkSet restored = engine::kTermMarks;
    if (!told) restored |= engine::kStatusMarks;
    if (book.refused(seq, restored) || told || !moves || !engine::pending(order)) return;
    nb::object request = engine::stripped(seq);
    if (!engine::is_empty_text(request) &&
        lookup(book.map(field<"_NewSeqData">()), request).is(order.handle()))
        engine::set_status(order, engine::working_status(order));
}

void merge_known_order(OrderBook& book, const Rec& order, const Rec& reply, Exec type, nb::handle seq) {
    for (PyObject* name : {field<"orderno">(), field<"tradedate">(), field<"ordertime">()})
        order.copy(name, reply);
    // A late answer or a refusal leaves a settled order's status and terms:
    // a price change it answers never took effect.
    engine::learn_size(book, order, reply);
    bool moves = !engine::settled(order);
    bool reject = type == Exec::error;
    Quantities merged{};
    if (!reject) {
        long long leaves = reply.quantity(field<"leavesqty">()),
                  cumulative = reply.quantity(field<"cumqty">());
        merged =
            merge_quantities(order, leaves, cumulative, type == Exec::new_order, book.size_guessed(order));
        // The answer that took lots away: what it reports taken away is answered.
        if (type == Exec::cancel || type == Exec::reduce)
            book.answered(order, merged.deleted - std::max(merged.ordered - leaves - cumulative, 0LL));
    }
    if (moves && type == Exec::change) {
        for (PyObject* name : {field<"price">(), field<"opencloseflag">(), field<"stopprice">(),
                               field<"ordertype">(), field<"ordercondition">()})
            order.copy(name, reply);
        book.note_repriced(order);
    }
    // The order keeps its own seq, as order_send gave it: answers to its
    // changes come under theirs, and only the new order's answer carries its own.
    if (type == Exec::new_order) engine::keep_own_seq(order, seq);
    order.set(field<"mdate">(), engine::stamp());
    order.copy(field<"networkid">(), reply);
    order.copy(field<"pricebase">(), reply);
    if (reject)
        take_refusal(book, order, reply, seq, moves);
    else if (auto status = acknowledged_status(order, type, merged); moves && status)
        engine::set_status(order, *status);
    order.append(field<"rawstatus">(), "2");
}

// The status a reply gives an order first met in it: a cancel, reduction or
// change of an order with fills shows the fills, unless a cancel has left
// nothing working.
std::optional<engine::Status> first_status(const Rec& reply) {
    auto ack = acknowledged(engine::exec_of(reply.get(field<"exectype">())));
    if (!ack || ack->code == engine::kOrdered.code) return ack;
    long long matched = reply.quantity(field<"cumqty">());
    long long open = reply.quantity(field<"orderqty">()) - matched;
    if (matched > 0 && open > 0) {
        bool cancelled = ack->text == engine::kCancelled.text && reply.quantity(field<"leavesqty">()) <= 0;
        return cancelled ? engine::kCancelled : engine::kPartlyFilled;
    }
    if (ack->code == engine::kChanged.code) return ack;
    return matched > 0 ? engine::kFilled : *ack;
}

void fill_unknown_order(const Rec& order, const Rec& reply, nb::handle seq) {
    for (PyObject* name :
         {field<"tradedate">(), field<"orderno">(), field<"ordertime">(), field<"brokerid">(),
          field<"investoracno">(), field<"subact">(), field<"bs">(), field<"productkind">()})
        order.copy(name, reply);
    for (const Copy& c : kContract) order.copy(c.to(), reply);
    for (PyObject* name : {field<"price">(), field<"stopprice">(), field<"orderqty">(), field<"networkid">(),
                           field<"opencloseflag">(), field<"ordertype">(), field<"ordercondition">()})
        order.copy(name, reply);
    order.set(field<"seq">(), seq);
    for (PyObject* name :
         {field<"note">(), field<"pricebase">(), field<"ae">(), field<"odrsrc">(), field<"odrmedia">(),
          field<"order_src">(), field<"op">(), field<"aeflag">(), field<"loginid">()})
        order.copy(name, reply);
    order.set(field<"mdate">(), engine::stamp());
    if (engine::exec_of(reply.get(field<"exectype">())) == Exec::error) {
        take_reject_status(order, reply);
    } else {
        for (PyObject* name : {field<"nomatchqty">(), field<"matchqty">(), field<"delqty">()})
            order.set_quantity(name, 0);
        merge_quantities(order, reply.quantity(field<"leavesqty">()), reply.quantity(field<"cumqty">()), true,
                         false);
        if (auto status = first_status(reply)) engine::set_status(order, *status);
    }
    order.append(field<"rawstatus">(), "2");
}

void take_fill_status(OrderBook& book, const Rec& order, Exec type, const Quantities& q) {
    if (engine::is_fill(type)) engine::set_status(order, engine::fill_status(book, order, q.unmatched));
}

// The kind follows the legs: one leg "1"/"2", two legs "3"/"4", the first of
// each pair for a future; the price base starts at 0.
void new_order_extra(const Rec& order, const Rec& request) {
    nb::object second = request.get(field<"symbol2">());
    bool two_legs = !second.is_none() && !engine::is_empty_text(second);
    bool future = request.is(field<"putorcall">(), "F");
    order.set(field<"productkind">(), two_legs ? (future ? "3" : "4") : (future ? "1" : "2"));
    order.set_quantity(field<"pricebase">(), 0);
}

// A reply the server sends again (after a reconnection) is known by what
// tells an order's replies apart: the server's own number for the reply, the
// request it answers, what happened and when, at which price, the quantities
// it reports and the server's status. The number alone tells apart answers
// to requests made elsewhere, which come without a sequence number and may
// say the same (a price changed back, a cancel refused twice).
std::optional<std::string> repeat_key(const Rec& reply, nb::handle orderno, nb::handle type, nb::handle seq) {
    auto f = [&reply](PyObject* name) { return reply.get(name); };
    return OrderBook::reply_key(
        orderno,
        {f(field<"tradeseq">()), engine::stripped(seq), type, f(field<"ordertime">()), f(field<"price">()),
         f(field<"leavesqty">()), f(field<"cumqty">()), f(field<"statuscode">())});
}

nb::object parse_reply(OrderBook& book, const Rec& reply, nb::handle seq) {
    nb::object orderno = reply.get(field<"orderno">());
    nb::object type = reply.get(field<"exectype">());
    auto key = repeat_key(reply, orderno, type, seq);
    OrderBook::ReplyNote note(book, std::move(key));
    if (note.repeat()) return nb::none();
    nb::object networkid = reply.get(field<"networkid">());
    bool by_seq = false;
    Rec order = engine::find_order(book, seq, orderno, &by_seq);
    if (order) {
        merge_known_order(book, order, reply, engine::exec_of(type), seq);
        book.file_found(order, by_seq, orderno, networkid);
    } else {
        order = book.new_order_record();
        fill_unknown_order(order, reply, seq);
        if (engine::exec_of(type) == Exec::change) book.note_repriced(order);
        book.file_new(order, seq, networkid, orderno);
    }
    note.merged();
    return nb::borrow(order.handle());
}

void merge_fill(OrderBook& book, const Rec& order, const Rec& fill) {
    Exec type = engine::exec_of(fill.get(field<"exectype">()));
    if (type == Exec::error) {
        order.copy(field<"pricebase">(), fill);
    } else {
        // A fill that arrives after a confirmed cancel leaves the order cancelled.
        bool moves = !engine::settled(order);
        Quantities q = merge_quantities(order, fill.quantity(field<"leavesqty">()),
                                        fill.quantity(field<"cumqty">()), false, book.size_guessed(order));
        // Lots the fill shows taken away (an order killed after a part
        // filled) wait for the answer that took them.
        book.count_ahead(order, q.newly_deleted);
        order.copy(field<"pricebase">(), fill);
        if (moves) take_fill_status(book, order, type, q);
    }
    order.append(field<"rawstatus">(), "2");
}

void seed_from_fill(OrderBook& book, const Rec& order, const Rec& fill) {
    Exec type = engine::exec_of(fill.get(field<"exectype">()));
    if (type != Exec::error)
        take_fill_status(book, order, type,
                         merge_quantities(order, fill.quantity(field<"leavesqty">()),
                                          fill.quantity(field<"cumqty">()), true, book.size_guessed(order)));
    order.append(field<"rawstatus">(), "2");
}

// ---- the request, the reply and fill bodies, what is copied where -----------

// The foreign request: account, both legs and terms, source, price base,
// signature.
constexpr auto kSend210Contract =
    py::rows_of(trade::FarContractOnWire::texts, [](const char* name) { return WireField{name, "''"}; });
constexpr std::array<WireField, 7> kSend210Terms = {{
    {"bs", "''"},
    {"ordertype", "''"},
    {"price", "0"},
    {"stopprice", "0"},
    {"orderqty", "0"},
    {"ordercondition", "''"},
    {"opencloseflag", "''"},
}};
constexpr std::array<WireField, 1> kPriceBase = {{{"pricebase", "''"}}};
constexpr auto kSend210 = concat(engine::kRequestAccount, kSend210Contract, kSend210Terms,
                                 engine::kRequestSource, kPriceBase, engine::kRequestSignature);

constexpr auto kContractColumns =
    py::rows_of(trade::FarContractOnWire::texts, [](const char* name) { return Column{name, text}; });

constexpr std::array<Column, 9> kReplyHead = {{
    {"tradeseq", text},
    {"networkid", text},
    {"exectype", text},
    {"ordertime", text},
    {"orderno", text},
    {"productkind", text},
    {"brokerid", text},
    {"investoracno", text},
    {"subact", text},
}};
constexpr std::array<Column, 22> kReplyTail = {{
    {"bs", text},           {"ordertype", text},      {"price", real},         {"stopprice", real},
    {"orderqty", integer},  {"ordercondition", text}, {"opencloseflag", text}, {"befsqty", integer},
    {"leavesqty", integer}, {"cumqty", integer},      {"statuscode", text},    {"orderstatus", text},
    {"ae", text},           {"odrsrc", text},         {"odrmedia", text},      {"order_src", text},
    {"tradedate", text},    {"pricebase", integer},   {"note", text},          {"op", text},
    {"aeflag", text},       {"loginid", text},
}};
constexpr auto kResponse310 = concat(kReplyHead, kContractColumns, kReplyTail);

constexpr std::array<Column, 9> kFillHead = {{
    {"tradeseq", text},
    {"networkid", text},
    {"exectype", text},
    {"matchtime", text},
    {"orderno", text},
    {"productkind", text},
    {"brokerid", text},
    {"investoracno", text},
    {"subact", text},
}};
constexpr std::array<Column, 13> kFillTail = {{
    {"bs", text},
    {"opencloseflag", text},
    {"matchprice", real},
    {"matchqty", integer},
    {"befsqty", integer},
    {"leavesqty", integer},
    {"cumqty", integer},
    {"ae", text},
    {"exectranstype", text},
    {"execid", text},
    {"ordexecid", text},
    {"tradedate", text},
    {"pricebase", integer},
}};
constexpr auto kResponse311 = concat(kFillHead, kContractColumns, kFillTail);

constexpr std::array<Copy, 7> kFillRecordHead = {{
    {field<"brokerid">},
    {field<"investoracno">},
    {field<"networkid">},
    {field<"matchtime">},
    {field<"orderno">},
    {field<"subact">},
    {field<"productkind">},
}};
constexpr std::array<Copy, 5> kFillRecordTail = {{
    {field<"bs">},
    {field<"matchprice">},
    {field<"matchqty">},
    {field<"matchseq">, field<"execid">},
    {field<"pricebase">},
}};
constexpr auto kFillCopies = concat(kFillRecordHead, kContract, kFillRecordTail);

constexpr std::array<Copy, 6> kFilledOrderHead = {{
    {field<"networkid">},
    {field<"orderno">},
    {field<"productkind">},
    {field<"brokerid">},
    {field<"investoracno">},
    {field<"subact">},
}};
constexpr std::array<Copy, 3> kFilledOrderTail = {{
    {field<"bs">},
    {field<"price">, field<"matchprice">},
    {field<"pricebase">},
}};
constexpr auto kUnknownFillCopies = concat(kFilledOrderHead, kContract, kFilledOrderTail);

constexpr std::array<Copy, 4> kNewOrderHead = {{
    {field<"orderno">},
    {field<"brokerid">},
    {field<"investoracno">},
    {field<"subact">},
}};
constexpr std::array<Copy, 7> kNewOrderTail = {{
    {field<"bs">},
    {field<"ordertype">},
    {field<"price">},
    {field<"stopprice">},
    {field<"orderqty">},
    {field<"ordercondition">},
    {field<"opencloseflag">},
}};
constexpr auto kNewOrderCopies = concat(kNewOrderHead, kContract, kNewOrderTail);

constexpr engine::OrderBookDescription kDescription = {
    .class_name = "FarWire",
    .class_doc = "外期委託訊息與委託簿",
    .records_module = "velmora.trade.farrecs",
    .order_record = "FOrderReply",
    .fill_record = "FMatchReply",
    .order_function = "FARDESK_ORDER",
    .request_name = "Send210",
    .request_fields = kSend210,
    .none_as_empty = true,
    .reply = {"Response310", "外期委託回報", kResponse310},
    .fill = {"Response311", "外期成交回報", kResponse311},
    .new_order_copies = kNewOrderCopies,
    .new_order_extra = new_order_extra,
    .parse_reply = parse_reply,
    .fill_copies = kFillCopies,
    .merge_fill = merge_fill,
    .unknown_fill_copies = kUnknownFillCopies,
    .seed_from_fill = seed_from_fill,
    .file_networkid = true,
};

engine::OrderBookVariant book{kDescription};

}  // namespace

engine::OrderBookVariant& variant() { return book; }

}  // namespace velmora::farwire
