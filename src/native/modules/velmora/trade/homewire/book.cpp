// The domestic order book: how its replies and fills move an order, then
// its tables. A record's `rawstatus` tells its story in markers: "1" request
// sent, "2" new-order acknowledgement, "3" other acknowledgement, "4" fill,
// "5" error reply, "E"/"e" an event met without an acknowledgement ("e": a
// fill came first).
#include "engine/order_book.hpp"
#include "engine/order_book_rules.hpp"
#include "py/columns.hpp"

namespace velmora::homewire {

using engine::Copy;
using engine::Exec;
using engine::field;
using engine::OrderBook;
using engine::OrderEntry;
using engine::Rec;
using engine::RequestId;
using engine::WireField;
using velmora::py::concat;

namespace {

using py::Column;
using enum py::Kind;

// The status code with which the broker freezes an order: it shows the
// broker's status whatever comes after.
constexpr std::string_view kFrozenCode = "9948";

// Adds to the order's story and touches nothing else. A known order at "1" becomes "12" on its
// acknowledgement and "123" after a change. Fill-type replies add nothing here, as the fill body
// writes its own "4" in merge_fill; an error for an unknown order leaves no marker either.
void append_markers(OrderEntry& entry, Exec ex, bool known) {
    switch (ex) {
        case Exec::new_order:
            entry.history += "2";
            break;
        case Exec::cancel:
        case Exec::reduce:
        case Exec::change:
            entry.history += "3";
            // The "E" follows its "3" directly: a cancel answered while the story is still "1"
            // gives "13E", and one for an unknown order gives "3E".
            if (!known || entry.history.find('2') == std::string::npos) entry.history += "E";
            break;
        case Exec::error:
            if (known) entry.history += "5";
            break;
        default:
            break;
    }
}

// What an answer says of the order. An answer to a cancel, reduction or
// change may name its request's own quantity, never a reason to change a
// size the book knows.
engine::Answer answer_of(const OrderBook& book, const OrderEntry& entry, const Rec& reply, Exec ex) {
    engine::Answer a;
    a.ask = engine::ask_of(ex);
    a.terms = engine::terms_of(reply, false);
    // The reply's terms take part in finding the request for a change alone; other answers pass
    // null. The pointer is into the answer being built, so the terms must be filled first.
    a.request = engine::answered_request(book, entry, reply.get(field<"oriseq">()), a.ask,
                                         ex == Exec::change ? &*a.terms : nullptr);
    a.serial = engine::event_key(reply.get(field<"orderreplyserialno">()));
    a.size = reply.quantity(field<"orderqty">());
    // Just a new-order acknowledgement states the order's own size. For the other answers orderqty
    // may be the request's quantity, and taking it as the size would shrink the order wrongly.
    a.size_is_order = ex == Exec::new_order;
    long long before = reply.quantity(field<"befsqty">()), leaves = reply.quantity(field<"leavesqty">());
    // The quantity before the request is passed on for cancels and reductions; for other answers
    // the field keeps its default.
    if (ex == Exec::cancel || ex == Exec::reduce) a.before = before;
    a.leaves = leaves;
    return a;
}

// Moves the order by one reply; false for an answer or refusal merged before.
bool move_order(OrderBook& book, OrderEntry& entry, const Rec& reply, Exec ex) {
    engine::OrderState& s = entry.state;
    switch (ex) {
        case Exec::new_order:
        case Exec::cancel:
        case Exec::reduce:
        case Exec::change:
            entry.shows_status = true;
            return engine::answered(s, answer_of(book, entry, reply, ex));
        case Exec::error: {
            entry.shows_status = true;
            // After fills that came before the acknowledgement the fills' status stands.
            nb::object code = reply.get(field<"statuscode">());
            RequestId request = engine::answered_request(book, entry, reply.get(field<"oriseq">()));
            // Tells a refused cancel, reduction or change from a refused new order by finding the
            // request among those still out. It is worked out before refused() is given the state
            // to move.
            bool of_user_change = std::any_of(s.out.begin(), s.out.end(), [&](const engine::Pending& p) {
                return p.id == request && p.ask != engine::Ask::new_order;
            });
            // Example: a fill is in, no acknowledgement has come, and the error is not for a
            // pending user change. Both status texts then go to refused() empty, so the error's
            // words do not replace the fills' status.
            bool filled_first = !s.fills.empty() && !s.acknowledged && !of_user_change;
            bool moved = engine::refused(
                s, request,
                filled_first ? std::string() : engine::key_text(reply.get(field<"orderstatus">())),
                filled_first ? std::string() : engine::key_text(code),
                engine::event_key(reply.get(field<"orderreplyserialno">())));
            // Tested after refused(), so an order that is final by then is not frozen. The
            // broker's text and code are written straight into the record, and an order already
            // frozen keeps its first ones.
            if (engine::text_is(code, kFrozenCode) && !filled_first && !entry.frozen && !s.final) {
                entry.frozen = true;
                Rec order(entry.record);
                order.copy(field<"orderstatus">(), reply);
                order.copy(field<"statuscode">(), reply);
            }
            return moved;
        }
        case Exec::part_fill:
        case Exec::full_fill: {
            // A fill-type reply reports what filled in all and what still works.
            long long cumulative = -1;
            // The reply body has a leavesqty column but no cumqty, so leaves is the one figure
            // passed from the reply and cumulative stays at -1.
            return engine::filled(s, {0, 0, reply.quantity(field<"leavesqty">()), cumulative});
        }
        default:
            return true;
    }
}

// Given to reply_order for an order the book does not hold. It sets identity and terms but no
// quantities; order number, times and source fields follow in copy_reply_fields. The seq is the
// caller's, as the reply body has no such column.
void fill_unknown_order(const Rec& order, const Rec& reply, nb::handle seq) {
    for (PyObject* name : {field<"productkind">(), field<"brokerid">(), field<"investoracno">(),
                           field<"subact">(), field<"productid">(), field<"bs">()})
        order.copy(name, reply);
    order.set(field<"seq">(), seq);
    for (PyObject* name : {field<"ordertype">(), field<"ordercondition">(), field<"price">()})
        order.copy(name, reply);
}

// What every reply copies into its order, found or made.
void copy_reply_fields(const Rec& order, const Rec& reply) {
    // Runs for refusals as well, so the record shows the latest reply's number, time and source.
    // mdate is stamped here and not taken from the reply.
    order.copy(field<"orderno">(), reply);
    order.copy(field<"ordertime">(), reply);
    order.copy(field<"networkid">(), reply);
    order.set(field<"opencloseflag">(), engine::stripped(reply.get(field<"opencloseflag">())));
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
    // With a serial, two replies are the same when order number, oriseq, exectype and serial
    // agree, even if other fields differ. None and empty text both count as no serial.
    if (!serial.is_none() && !engine::is_empty_text(serial))
        return OrderBook::reply_key(orderno, {oriseq, type, serial});
    std::vector<nb::object> fields{nb::borrow(oriseq)};
    for (PyObject* name : reply_field_names()) fields.push_back(reply.get(name));
    // These handles own nothing; the fields vector keeps the values alive until the key is made.
    std::vector<nb::handle> identity(fields.begin(), fields.end());
    return OrderBook::reply_key(orderno, identity);
}

nb::object parse_reply(OrderBook& book, const Rec& reply, nb::handle seq) {
    nb::object orderno = reply.get(field<"orderno">());
    nb::object type = reply.get(field<"exectype">());
    nb::object oriseq = reply.get(field<"oriseq">());
    // Comes before any lookup, so a repeat returns None without making an order, moving a quantity
    // or adding a marker.
    OrderBook::ReplyNote note(book, repeat_key(reply, orderno, oriseq, type));
    if (note.repeat()) return nb::none();
    Exec ex = engine::exec_of(type);
    nb::object orinetworkid = reply.get(field<"orinetworkid">());
    bool by_seq = false, known = false;
    OrderEntry* entry = &book.reply_order(oriseq, orderno, reply, seq, fill_unknown_order, &by_seq, &known);
    // A frozen order takes no markers from replies.
    bool was_frozen = entry->frozen;
    move_order(book, *entry, reply, ex);
    if (!was_frozen) append_markers(*entry, ex, known);
    // A new order is filed under the caller's seq, the reply's orinetworkid and the order number.
    // A found one gets the orinetworkid just from a new-order acknowledgement; other replies pass
    // a null handle.
    if (!known)
        book.file_new(*entry, seq, orinetworkid, orderno);
    else
        book.file_found(*entry, ex == Exec::new_order || by_seq, orderno,
                        ex == Exec::new_order ? orinetworkid : nb::handle());
    copy_reply_fields(Rec(entry->record), reply);
    // Written after the state has moved and the reply's fields are copied, so the view is made
    // from both.
    engine::write_view(book.variant(), *entry);
    // Reached once all steps are done; an exception on the way leaves the reply not marked as
    // merged.
    note.merged();
    return entry->record;
}

// Adds markers only; quantities are not touched here. A fill turns "12" into "124", turns "1" into
// "14e" when the acknowledgement is still to come, and starts an unknown order's story with "4E".
void merge_fill(OrderEntry& entry, const Rec&, bool known) {
    if (!known) {
        entry.history += "4E";
        return;
    }
    entry.history += "4";
    if (entry.history.find('2') == std::string::npos) entry.history += "e";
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
// The order of the parts is the order of the request's fields, so moving one changes the request
// layout.
constexpr auto kSend200 = concat(engine::kRequestAccount, kSend200Terms, engine::kRequestSource, kFlowGroup,
                                 engine::kRequestSignature);

// Column order matters beyond parsing: homedesk.cpp marks orderstatus and note as free text by
// their positions 20 and 30, counted from zero. A column added before them shifts both. These
// names also make up the repeat key for replies without a serial.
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
    // Built on the first call and kept for the process. The list holds raw pointers, so it relies
    // on static_name keeping the names alive.
    static const std::vector<PyObject*> names = [] {
        std::vector<PyObject*> interned;
        for (const Column& c : kResponse300) interned.push_back(py::static_name(c.name).ptr());
        return interned;
    }();
    return names;
}

// Unlike the reply body this one has cumqty and prices for two legs, but no order type, condition
// or order quantity.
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

// A single name is copied under that name; in a pair the record's field comes first and the fill's
// second, so matchseq is taken from execid. The record's note has no source in the fill body and
// is not listed.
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

// For an order first met through its fill. The fill has no order price, so the match price stands
// in, and a later reply does not go through fill_unknown_order once the order is found.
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

// Joins the tables to the two functions above, which the engine calls back. With
// fill_made_order_shows_status false, an order made by a fill waits for move_order to set
// shows_status.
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
    .fill_made_order_shows_status = false,
    .file_networkid = false,
    .stop_and_open_close_terms = false,
    .filled_is_cumulative = false,
};

// The module's single variant, reached from homewire.cpp through variant(), which returns a
// reference and no copy.
engine::OrderBookVariant book{kDescription};

}  // namespace

engine::OrderBookVariant& variant() { return book; }

}  // namespace velmora::homewire
