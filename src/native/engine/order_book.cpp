#include "engine/order_book.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ctime>
#include <stdexcept>

#include "engine/order_book_rules.hpp"
#include "engine/order_view.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/interpreter_internals.hpp"

namespace velmora::engine {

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

std::string_view key_view(nb::handle key, std::string& room) {
    if (PyUnicode_Check(key.ptr())) return py::utf8_text(key);
    room.clear();
    append_text_form(room, key, false);
    return room;
}

OrderEntry& OrderBook::add_entry(const Rec& record, OrderState state) {
    OrderEntry& entry = add_entry(record);
    entry.state = std::move(state);
    return entry;
}

OrderEntry& OrderBook::add_entry(const Rec& record) {
    OrderEntry& entry = next_entry();
    entry.record = nb::borrow(record.handle());
    return entry;
}

OrderEntry& OrderBook::next_entry() {
    // A block at a time: an entry of its own would cost a heap block's header each.
    if (entry_count_ >= OrderEntry::kNotJoined) throw std::length_error("too many orders");
    std::size_t at = entry_count_ % kEntriesABlock;
    if (at == 0) entry_blocks_.push_back(std::make_unique<OrderEntry[]>(kEntriesABlock));
    OrderEntry& entry = entry_blocks_.back()[at];
    entry.number = std::uint32_t(entry_count_++);
    return entry;
}

OrderEntry& OrderBook::live(const OrderEntry& entry) const {
    std::uint32_t number = entry.number;
    while (entry_at(number).joined != OrderEntry::kNotJoined) number = entry_at(number).joined;
    return entry_at(number);
}

std::uint64_t terms_hash(const Terms& terms) {
    // Each part mixed in whole: the codes are a word each, the prices their bits.
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    auto add = [&h](std::uint64_t part) {
        h = (h ^ part) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    };
    add(std::bit_cast<std::uint64_t>(terms.price));
    add(std::bit_cast<std::uint64_t>(terms.stop_price));
    add(terms.type.hash());
    add(terms.condition.hash());
    add(terms.open_close.hash());
    return h;
}

OrderEntry& OrderBook::add_unknown(const Rec& record) {
    OrderState s = unknown_order();
    s.terms = terms_of(record, variant_.fixed.stop_and_open_close_terms);
    OrderEntry& entry = add_entry(record, std::move(s));
    entry.terms_shown = terms_hash(entry.state.terms);
    entry.terms_written = true;
    return entry;
}

OrderEntry* OrderBook::adopt(nb::handle found) {
    // A record a user placed in a map: what it shows is all the book knows of it.
    Rec record(found);
    OrderEntry& entry = add_unknown(record);
    OrderState& s = entry.state;
    long long size = record.quantity(field<"orderqty">());
    if (size > 0) {
        s.size = size;
        s.size_known = Size::known;
    }
    long long matched = record.quantity(field<"matchqty">()), taken = record.quantity(field<"delqty">());
    if (matched > 0 && variant_.fixed.filled_is_cumulative)
        s.cumulative = matched;
    else if (matched > 0)
        s.fills.emplace_back(0, matched);
    if (taken > 0) s.seldom.edit().answered_away = taken;
    nb::object history = record.get(field<"rawstatus">());
    entry.history = PyUnicode_Check(history.ptr()) ? py::utf8_text(history) : std::string_view();
    nb::object code = record.get(field<"statuscode">());
    bool shows_answer = PyUnicode_Check(code.ptr()) && !is_empty_text(code) && !text_is(code, kOrdering.code);
    // The server holds an order a user files: what it shows is what the server said.
    s.merged = true;
    s.acknowledged = shows_answer || entry.history.find('2') != std::string::npos;
    if (matched > 0) s.last = {Confirmed::filled, record.quantity(field<"nomatchqty">()), 0};
    entry.shows_status = false;  // it shows what the user put there until the book hears of it
    return &entry;
}

OrderEntry* OrderBook::in(Index& index, nb::handle key, PyObject* map_name) {
    std::string room;
    if (std::uint32_t* at = index.find(key_view(key, room))) return &live(entry_at(*at));
    nb::handle placed = lookup(map(map_name), key);
    if (!placed.is_valid() || placed.is_none()) return nullptr;
    OrderEntry* entry = adopt(placed);
    index.put(key_view(key, room), entry->number);
    return entry;
}

void OrderBook::file(Index& index, nb::handle key, OrderEntry& entry, const nb::dict& map) {
    std::string room;
    index.put(key_view(key, room), entry.number);
    store(map, key, entry.record);
}

OrderEntry* OrderBook::by_orderno(nb::handle orderno) {
    if (!PyUnicode_Check(orderno.ptr()) || is_empty_text(orderno)) return nullptr;
    return in(by_orderno_, orderno, field<"_ordernoData">());
}

OrderEntry* OrderBook::find(nb::handle seq, nb::handle orderno, bool* by_seq) {
    *by_seq = false;
    nb::object key = stripped(seq);
    OrderEntry* found = nullptr;
    if (!is_empty_text(key)) found = in(by_seq_, key, field<"_SeqData">());
    if (!found) return by_orderno(orderno);
    *by_seq = true;
    OrderEntry* early = by_orderno(orderno);
    if (!early || early == found) return found;
    // A record that has its number was filed under it when it took it.
    if (Rec(found->record).get(field<"orderno">()).equal(orderno)) return found;
    return &join(*early, *found);
}

OrderEntry& OrderBook::reply_order(nb::handle find_seq, nb::handle orderno, const Rec& reply, nb::handle seq,
                                   void (*fill)(const Rec&, const Rec&, nb::handle), bool* by_seq,
                                   bool* known) {
    OrderEntry* entry = find(find_seq, orderno, by_seq);
    *known = entry != nullptr;
    if (entry) return *entry;
    Rec order = new_order_record();
    fill(order, reply, seq);
    OrderEntry& made = add_unknown(order);
    made.shows_status = false;
    return made;
}

void OrderBook::file_found(OrderEntry& entry, bool by_seq, nb::handle orderno, nb::handle networkid) {
    if (!by_seq) return;
    if (!is_empty_text(orderno)) file(by_orderno_, orderno, entry, map(field<"_ordernoData">()));
    if (networkid.is_valid() && !is_empty_text(networkid))
        file(by_networkid_, networkid, entry, map(field<"_NetWorkidTable">()));
}

void OrderBook::file_new(OrderEntry& entry, nb::handle seq, nb::handle networkid, nb::handle orderno) {
    nb::object key = stripped(seq);
    if (!is_empty_text(key)) {
        // A request's own entry stays: it is the order the request made; so
        // does a record a user filed under the seq.
        std::string room;
        std::string_view text = key_view(key, room);
        if (!by_seq_.contains(text)) {
            nb::dict seqs = map(field<"_SeqData">());
            PyObject* held = py::checked(PyDict_SetDefault(seqs.ptr(), key.ptr(), entry.record.ptr()));
            if (held == entry.record.ptr()) by_seq_.put(text, entry.number);
        }
    }
    if (networkid.is_valid() && !is_empty_text(networkid))
        file(by_networkid_, networkid, entry, map(field<"_NetWorkidTable">()));
    if (orderno.is_valid() && !is_empty_text(orderno))
        file(by_orderno_, orderno, entry, map(field<"_ordernoData">()));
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

OrderBook::ReplyNote::ReplyNote(OrderBook& book, std::optional<std::string> key) : book_(book) {
    if (!key) return;
    repeat_ = !book.merged_replies_.emplace(*key, {}).second;
    if (!repeat_) noted_ = std::move(key);
}

OrderBook::ReplyNote::~ReplyNote() {
    if (noted_) book_.merged_replies_.erase(*noted_);
}

namespace {

// How many recent requests can still be taken back: the client learns that a
// send failed right after the request was entered.
constexpr std::size_t kTakeBacksKept = 1024;

}  // namespace

void OrderBook::note_request(nb::handle seq, SentRequest request, nb::object note_before,
                             std::string history_before) {
    std::string key = key_text(seq);
    if (request.new_order)
        request.entry->own_request = request.id;
    else
        requests_.put(key, request);
    if (replaced_.size() == kTakeBacksKept) replaced_.pop_front();
    replaced_.push_back(
        {std::move(key), request, std::move(note_before), std::move(history_before), request.entry->history});
}

std::optional<SentRequest> OrderBook::request(nb::handle seq) const {
    nb::object key = stripped(seq);
    if (is_empty_text(key)) return std::nullopt;
    std::string room;
    std::string_view text = key_view(key, room);
    if (const SentRequest* sent = requests_.find(text)) return *sent;
    const std::uint32_t* own = by_seq_.find(text);
    if (!own || entry_at(*own).own_request == kNoRequest) return std::nullopt;
    return SentRequest{&entry_at(*own), entry_at(*own).own_request, true};
}

bool OrderBook::revert(nb::handle seq) {
    std::string key = key_text(seq);
    auto taken =
        std::find_if(replaced_.rbegin(), replaced_.rend(), [&](const Replaced& r) { return r.seq == key; });
    if (taken == replaced_.rend()) return false;
    SentRequest request = taken->request;
    OrderEntry* entry = &live(*request.entry);
    auto of_order = [&](const Replaced& r) { return &live(*r.request.entry) == entry; };
    auto at = std::next(taken).base();
    // A request already answered (a new order the server holds) stays as merged.
    bool out = send_failed(entry->state, request.id);
    if (out && request.new_order) {
        // A reply or fill merged since means the server holds the order: it
        // stays as merged, filed under its number.
        if (!entry->state.merged) {
            nb::dict seqs = map(field<"_SeqData">());
            if (lookup(seqs, seq).is(entry->record)) py::status(PyDict_DelItem(seqs.ptr(), seq.ptr()));
            by_seq_.erase(key);
        }
    } else if (!request.new_order) {
        nb::dict seqs = map(field<"_NewSeqData">());
        if (lookup(seqs, seq).is(entry->record)) py::status(PyDict_DelItem(seqs.ptr(), seq.ptr()));
        // The record shows the latest request's note and markers on top of
        // the ones before: an earlier request hands what it replaced on to
        // the next one of the order, so that any order of take-backs ends
        // where the order was before them all.
        auto later = std::find_if(std::next(at), replaced_.end(), of_order);
        if (later != replaced_.end()) {
            later->note = at->note;
            const std::string& put = at->history_put;
            if (later->history_before.compare(0, put.size(), put) == 0)
                later->history_before = at->history_before + later->history_before.substr(put.size());
        } else {
            // The markers the request put go; those merges appended since stay.
            std::string_view now = entry->history;
            if (now.starts_with(at->history_put))
                entry->history = at->history_before + std::string(now.substr(at->history_put.size()));
            if (at->note.is_valid()) Rec(entry->record).set(field<"note">(), at->note);
        }
    }
    replaced_.erase(at);
    write_view(variant_, *entry);
    return true;
}

OrderEntry& OrderBook::join(OrderEntry& into, OrderEntry& from) {
    // The two become one in the record already handed to the user's
    // callbacks (`into`, met first under the order number), which must stay
    // the order's live record: it takes the joined state, and the order's own
    // seq and fields from the record the request made.
    // The order's own terms are the request's, unless a confirmed change moved them.
    if (!into.state.terms_changed) into.state.terms = from.state.terms;
    engine::join(into.state, from.state);
    Rec kept(into.record), sent(from.record);
    nb::handle type = (PyObject*)Py_TYPE(sent.handle().ptr());
    nb::object fields = nb::getattr(type, "__dataclass_fields__", nb::none());
    if (fields.is_none()) fields = sent.handle().attr("__dict__");
    nb::object orderno = kept.get(field<"orderno">()), networkid = kept.get(field<"networkid">());
    for (nb::handle name : nb::list(fields)) kept.copy(name.ptr(), sent);
    if (is_empty_text(kept.get(field<"orderno">()))) kept.set(field<"orderno">(), orderno);
    if (is_empty_text(kept.get(field<"networkid">()))) kept.set(field<"networkid">(), networkid);
    into.history = std::string(from.history) + std::string(into.history);
    into.terms_written = into.written = false;  // the record took the other's fields: all is written again
    into.shows_status = true;
    from.joined = into.number;
    for (Index* index : {&by_seq_, &by_orderno_, &by_networkid_})
        index->for_each_value([&](std::uint32_t& number) {
            if (number == from.number) number = into.number;
        });
    requests_.for_each_value([&](SentRequest& request) {
        if (request.entry == &from) request.entry = &into;
    });
    if (into.own_request == kNoRequest) into.own_request = from.own_request;
    for (PyObject* name :
         {field<"_SeqData">(), field<"_NewSeqData">(), field<"_ordernoData">(), field<"_NetWorkidTable">()}) {
        nb::dict table = map(name);
        PyObject *key, *value;
        Py_ssize_t at = 0;
        while (PyDict_Next(table.ptr(), &at, &key, &value))
            if (value == from.record.ptr()) store(table, key, into.record);
    }
    from.record = nb::object();
    return into;
}

namespace {

nb::object text_object(std::string_view text) {
    return py::owned(PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size())));
}

void write_terms(const OrderBookVariant& variant, OrderEntry& entry, const Terms& terms) {
    std::uint64_t shown = terms_hash(terms);
    if (entry.terms_written && entry.terms_shown == shown) return;
    Rec order(entry.record);
    order.set(field<"price">(), py::owned(PyFloat_FromDouble(terms.price)));
    order.set(field<"ordertype">(), text_object(terms.type));
    order.set(field<"ordercondition">(), text_object(terms.condition));
    if (variant.fixed.stop_and_open_close_terms) {
        order.set(field<"stopprice">(), py::owned(PyFloat_FromDouble(terms.stop_price)));
        order.set(field<"opencloseflag">(), text_object(terms.open_close));
    }
    entry.terms_shown = shown;
    entry.terms_written = true;
}

}  // namespace

void write_view(const OrderBookVariant& variant, OrderEntry& entry, bool terms_may_move) {
    const OrderState& s = entry.state;
    OrderView v = view(s);
    Rec order(entry.record);
    // Only what changed is written: the record holds the rest as last written.
    const OrderEntry::Shown* was = entry.written ? &entry.shown : nullptr;
    using Shown = OrderEntry::Shown;
    auto put = [&](PyObject* name, long long now, std::int32_t before) {
        if (!was || before == Shown::kUnknown || now != before) order.set_quantity(name, now);
    };
    if (s.size_known != Size::unknown || v.size > 0)
        put(field<"orderqty">(), v.size, was ? was->size : Shown::kUnknown);
    put(field<"matchqty">(), v.matched, was ? was->matched : Shown::kUnknown);
    put(field<"nomatchqty">(), v.working, was ? was->working : Shown::kUnknown);
    put(field<"delqty">(), v.taken, was ? was->taken : Shown::kUnknown);
    bool terms_shown = v.terms && (s.merged || !s.out.empty() || entry.terms_written);
    // An order a fill settles shows the terms the broker confirmed, not those of a request still out.
    bool settles = v.final && !(was && was->final);
    if (terms_shown && (terms_may_move || settles || !entry.terms_written))
        write_terms(variant, entry, *v.terms);
    if (entry.shows_status && !entry.frozen) {
        if (v.refused) {
            order.set(field<"orderstatus">(), text_object(v.status.text));
            order.set(field<"statuscode">(), text_object(v.status.code));
        } else if (!was || was->refused || was->status != v.status.text.data() || !entry.status_written) {
            set_status(order, v.status);
        }
        entry.status_written = true;
    } else {
        entry.status_written = false;
    }
    order.set(field<"rawstatus">(), text_object(entry.history));
    entry.shown = {Shown::held(v.size),
                   Shown::held(v.matched),
                   Shown::held(v.working),
                   Shown::held(v.taken),
                   v.status.text.data(),
                   v.refused,
                   v.final};
    entry.written = true;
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
