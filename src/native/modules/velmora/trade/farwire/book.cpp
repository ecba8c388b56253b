// The foreign order book: how its replies and fills move an order, then its
// tables. Every reply or fill appends "2" to `rawstatus`.
#include "engine/order_book.hpp"
#include "engine/order_book_rules.hpp"
#include "modules/velmora/trade/far_contract.hpp"
#include "py/columns.hpp"

namespace velmora::farwire {

using engine::Copy;
using engine::Exec;
using engine::field;
using engine::OrderBook;
using engine::OrderEntry;
using engine::Rec;
using engine::WireField;
using velmora::py::concat;

namespace {

using py::Column;
using enum py::Kind;

// The contract of both legs, as requests, replies and fills all carry it.
constexpr auto kContract = trade::FarContractOnWire::copies;

// What an answer says of the order: the server's own figures (size, what
// filled, what still works).
engine::Answer answer_of(const OrderBook& book, const OrderEntry& entry, const Rec& reply, Exec ex,
                         nb::handle seq) {
    engine::Answer a;
    a.ask = engine::ask_of(ex);
    // Only a price change's answer moves the terms.
    if (ex == Exec::change) a.terms = engine::terms_of(reply, true);
    a.request = engine::answered_request(book, entry, seq, a.ask, a.terms ? &*a.terms : nullptr);
    a.serial = engine::event_key(reply.get(field<"tradeseq">()));
    a.size = reply.quantity(field<"orderqty">());
    a.size_is_order = true;
    if (ex == Exec::cancel || ex == Exec::reduce) a.before = reply.quantity(field<"befsqty">());
    a.leaves = reply.quantity(field<"leavesqty">());
    a.cumulative = reply.quantity(field<"cumqty">());
    return a;
}

// A text of the reply, empty when it gives none.
std::string told(const Rec& reply, PyObject* name) {
    nb::object value = reply.get(name);
    return value.is_none() || engine::is_empty_text(value) ? std::string() : engine::key_text(value);
}

// Moves the order by one reply; false for an answer or refusal merged before.
// A refusal takes the server's own status where it gives one, so a refused
// cancel does not stay "取消中".
bool move_order(OrderBook& book, OrderEntry& entry, const Rec& reply, Exec ex, nb::handle seq) {
    switch (ex) {
        case Exec::new_order:
        case Exec::cancel:
        case Exec::reduce:
        case Exec::change:
            return engine::answered(entry.state, answer_of(book, entry, reply, ex, seq));
        case Exec::error:
            return engine::refused(entry.state, engine::answered_request(book, entry, seq),
                                   told(reply, field<"orderstatus">()), told(reply, field<"statuscode">()),
                                   engine::event_key(reply.get(field<"tradeseq">())));
        case Exec::part_fill:
        case Exec::full_fill: {
            // A fill-type reply reports what filled in all and what still works.
            long long cumulative = reply.quantity(field<"cumqty">());
            return engine::filled(entry.state, {0, 0, reply.quantity(field<"leavesqty">()), cumulative});
        }
        default:
            return true;
    }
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
}

// A reply the server sends again (after a reconnection) is known by what
// tells an order's replies apart: the server's own number for the reply,
// what happened and when, at which price, the quantities it reports and the
// server's status. The number alone tells apart answers to requests made
// elsewhere, which come without a sequence number and may say the same (a
// price changed back, a cancel refused twice). A replay may come under
// another header seq: the header tells a reply apart only where the server
// gave it no number of its own.
std::optional<std::string> repeat_key(const Rec& reply, nb::handle orderno, nb::handle type, nb::handle seq) {
    auto f = [&reply](PyObject* name) { return reply.get(name); };
    nb::object serial = f(field<"tradeseq">());
    bool numbered = !serial.is_none() && !engine::is_empty_text(serial);
    nb::object request = numbered ? nb::none() : engine::stripped(seq);
    return OrderBook::reply_key(orderno,
                                {serial, request, type, f(field<"ordertime">()), f(field<"price">()),
                                 f(field<"leavesqty">()), f(field<"cumqty">()), f(field<"statuscode">())});
}

nb::object parse_reply(OrderBook& book, const Rec& reply, nb::handle seq) {
    nb::object orderno = reply.get(field<"orderno">());
    nb::object type = reply.get(field<"exectype">());
    OrderBook::ReplyNote note(book, repeat_key(reply, orderno, type, seq));
    if (note.repeat()) return nb::none();
    Exec ex = engine::exec_of(type);
    nb::object networkid = reply.get(field<"networkid">());
    bool by_seq = false, known = false;
    OrderEntry* entry = &book.reply_order(seq, orderno, reply, seq, fill_unknown_order, &by_seq, &known);
    // A refusal without a status of its own leaves the status shown.
    bool tells = ex != Exec::error || !told(reply, field<"orderstatus">()).empty() ||
                 !told(reply, field<"statuscode">()).empty();
    if (ex != Exec::other && !engine::is_fill(ex) && tells) entry->shows_status = true;
    move_order(book, *entry, reply, ex, seq);
    Rec order(entry->record);
    if (known) {
        for (PyObject* name : {field<"orderno">(), field<"tradedate">(), field<"ordertime">()})
            order.copy(name, reply);
        // The order keeps its own seq, as order_send gave it: answers to its
        // changes come under theirs, and only the new order's answer carries its own.
        if (ex == Exec::new_order) engine::keep_own_seq(order, seq);
        order.set(field<"mdate">(), engine::stamp());
        order.copy(field<"networkid">(), reply);
        order.copy(field<"pricebase">(), reply);
        book.file_found(*entry, by_seq, orderno, networkid);
    } else {
        book.file_new(*entry, seq, networkid, orderno);
    }
    entry->history += "2";
    engine::write_view(book.variant(), *entry);
    note.merged();
    return entry->record;
}

void merge_fill(OrderEntry& entry, const Rec& fill, bool) {
    Rec(entry.record).copy(field<"pricebase">(), fill);
    entry.history += "2";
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
    .fill_made_order_shows_status = true,
    .file_networkid = true,
    .stop_and_open_close_terms = true,
    .filled_is_cumulative = true,
};

engine::OrderBookVariant book{kDescription};

}  // namespace

engine::OrderBookVariant& variant() { return book; }

}  // namespace velmora::farwire
