#include "engine/order_book.hpp"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/frame.hpp"
#include "core/order_frame.hpp"
#include "core/order_seq.hpp"
#include "py/arguments.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/inline_values.hpp"

namespace velmora::py {

const Constant kOrderBookConstants[] = {
    {"START", 0, kOrdering.code.data()},
    {"ORDERING", 0, kOrdering.text.data()},
    {"ORDERINGCANCEL", 0, kCancelling.text.data()},
    {"ORDERINGDEL", 0, kReducing.text.data()},
    {"ORDERINGCHANGE", 0, kChanging.text.data()},
    {"ORDERED", 0, kOrdered.text.data()},
    {"ORDEREDCANCEL", 0, kCancelled.text.data()},
    {"ORDEREDDEL", 0, kReduced.text.data()},
    {"ORDEREDCHANGE", 0, kChanged.text.data()},
    {"MATCHED", 0, kFilled.text.data()},
    {"MATCHEDPART", 0, kPartlyFilled.text.data()},
    {"ORDERED_CODE", 0, kOrdered.code.data()},
    {"ORDEREDCANCEL_CODE", 0, kCancelled.code.data()},
    {"ORDEREDDEL_CODE", 0, kReduced.code.data()},
    {"ORDEREDCHANGE_CODE", 0, kChanged.code.data()},
    {"MATCHED_CODE", 0, kFilled.code.data()},
    {"MATCHEDPART_CODE", 0, kPartlyFilled.code.data()},
    {"ERR1", 0, kSendFailed.text.data()},
    {"ERR1_CODE", 0, kSendFailed.code.data()},
    {"ERR3", 0, "驗章失敗"},
    {"ERR3_CODE", 0, "ERR3"},
    {"ERR2", 0, "尚未開盤,委託傳送失敗"},
    {"ERR2_CODE", 0, "ERR2"},
    {"ERR5", 0, "已收盤,委託傳送失敗"},
    {"ERR5_CODE", 0, "ERR5"},
    {"NEW_ORDER", 0, exec::kNew.data()},
    {"CANCEL_ORDER", 0, exec::kCancel.data()},
    {"DELETE_ORDER", 0, exec::kReduce.data()},
    {"CHANGE_ORDER", 0, exec::kChange.data()},
    {"ERROR_REPLY", 0, exec::kError.data()},
    {"PART_MATCH", 0, exec::kPartFill.data()},
    {"FULL_MATCH", 0, exec::kFullFill.data()},
    {"ODRSRC", 0, "s"},
    {"ODRMEDIA", 0, ""},
    {"ORDER_SRC", 0, "A"},
    {"INFOR_SRC", 0, "999"},
};
const std::size_t kOrderBookConstantCount = std::size(kOrderBookConstants);

namespace {

// How a failed request's mark on a field is taken back. A merge writes
// objects of its own (decoded texts, parsed numbers, the settled statuses),
// never the one a request put there: a field that still holds that very
// object was written by nothing since, and one that does not keeps what the
// merge wrote (a fill that arrived during the send stays).
enum class TakeBack {
    plain,
    // With the order's status: the code alone cannot tell (a cancellation's
    // pending and settled codes are one text), the status text can.
    with_status,
    // Merges only append markers: they stay after the markers the request replaced.
    markers,
};

struct MarkedField {
    PyObject* (*name)();
    TakeBack how;
};

// The order fields a request marks and a failed send restores; the status text first.
constexpr MarkedField kMarkedFields[] = {
    {field<"orderstatus">, TakeBack::with_status},
    {field<"statuscode">, TakeBack::with_status},
    {field<"rawstatus">, TakeBack::markers},
    {field<"price">, TakeBack::plain},
    {field<"ordertype">, TakeBack::plain},
    {field<"ordercondition">, TakeBack::plain},
    {field<"note">, TakeBack::plain},
};
static_assert(std::size(kMarkedFields) == OrderBook::kMarkedCount);

// How many recent requests can still be taken back: the client learns that a
// send failed right after the request was entered.
constexpr std::size_t kMarkedKept = 1024;

nb::handle lookup(const nb::dict& map, nb::handle key) {
    return py::checked_result(PyDict_GetItemWithError(map.ptr(), key.ptr()), nullptr);
}

void store(const nb::dict& map, nb::handle key, nb::handle value) {
    py::status(PyDict_SetItem(map.ptr(), key.ptr(), value.ptr()));
}

// ---- rendering a request ------------------------------------------------------

// Appends the text form of `value` as UTF-8: a text as it is, an absent value
// as "" or "None", a number as the interpreter writes it.
void append_text_form(std::string& out, nb::handle value, bool none_as_empty) {
    PyObject* v = value.ptr();
    if (PyUnicode_Check(v)) {
        out.append(utf8_text(value));
    } else if (v == Py_None) {
        if (!none_as_empty) out.append("None");
    } else if (PyLong_CheckExact(v)) {
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow) {
            out.append(utf8_text(nb::str(value)));
        } else {
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
        }
    } else if (PyFloat_CheckExact(v)) {
        char* repr = PyOS_double_to_string(PyFloat_AS_DOUBLE(v), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (!repr) throw nb::python_error();
        out.append(repr);
        PyMem_Free(repr);
    } else {
        out.append(utf8_text(nb::str(value)));
    }
}

bool is_signature_field(std::string_view name) { return name == "oridata" || name == "signdata"; }

// The wire body: every field's text form, each followed by 0x01.
std::string render_body(const OrderBookVariant& variant, nb::handle request, bool refuse_separator) {
    std::string body;
    body.reserve(256);
    Rec fields(request);
    for (PyObject* name : variant.request_keys) {
        std::size_t start = body.size();
        append_text_form(body, fields.get(name), variant.none_as_empty);
        if (refuse_separator && body.find('\x01', start) != std::string::npos)
            throw nb::value_error("欄位不可含有分隔字元 U+0001");
        body.push_back('\x01');
    }
    return body;
}

// The signed text: the text form of every field but the signature's own two,
// each followed by one blank.
nb::str render_signed_text(const OrderBookVariant& variant, nb::handle request) {
    std::string text;
    text.reserve(256);
    Rec fields(request);
    for (std::size_t i = 0; i < variant.request_fields.size(); ++i) {
        if (is_signature_field(variant.request_fields[i].name)) continue;
        append_text_form(text, fields.get(variant.request_keys[i]), variant.none_as_empty);
        text.push_back(' ');
    }
    return nb::str(text.data(), text.size());
}

// ---- sequence numbers -----------------------------------------------------------

nb::object draw_seq(OrderBook& book) {
    nb::handle self = book.self();
    nb::object lock = self.attr(field<"_lock">());
    lock.attr(field<"acquire">())();
    NextSerial next{};
    nb::object prefix;
    try {
        prefix = self.attr(field<"_beginseq">());
        std::size_t prefix_bytes = utf8_text(prefix).size();
        // A longer prefix would have the header field cut the digits: two
        // requests would go out under one number. No number is drawn then.
        if (!seq_prefix_fits(prefix_bytes))
            throw nb::value_error(
                nb::str("序號前綴 {!r} 超過 {} 位元組").format(prefix, kSeqMaxPrefix).c_str());
        nb::object counter = self.attr(field<"_order_current_serial">());
        unsigned long long current = py::checked_result(PyLong_AsUnsignedLongLong(counter.ptr()), -1ULL);
        next = next_serial(current, prefix_bytes);
        self.attr(field<"_order_current_serial">()) = nb::steal(PyLong_FromUnsignedLongLong(next.value));
    } catch (...) {
        lock.attr(field<"release">())();
        throw;
    }
    lock.attr(field<"release">())();
    std::string seq = format_seq(utf8_text(prefix), next.value);
    nb::str text(seq.data(), seq.size());
    if (next.wrapped) {
        // The owner may log it; the number itself is good either way.
        nb::object notice = nb::getattr(self, "_on_seq_wrap", nb::none());
        if (!notice.is_none())
            notice(nb::str("getseq - sequence wrapped to {} (prefix {!r})").format(text, prefix));
    }
    return text;
}

// ---- order_send -----------------------------------------------------------------

enum class Request { new_order, cancel, change, reduce, other };

Request request_kind(const Rec& request) {
    nb::object exectype = request.get(field<"exectype">());
    auto is = [&](std::string_view code) {
        if (!PyUnicode_Check(exectype.ptr())) return false;
        return utf8_text(exectype) == code;
    };
    if (is(exec::kNew)) return Request::new_order;
    if (is(exec::kCancel)) return Request::cancel;
    if (is("M") || is(exec::kChange)) return Request::change;
    if (is(exec::kReduce)) return Request::reduce;
    return Request::other;
}

void mark_known_order(const Rec& order, const Rec& request, Request kind) {
    if (kind != Request::reduce) order.set(field<"rawstatus">(), "1");
    if (kind == Request::change) {
        order.copy(field<"ordertype">(), request);
        order.copy(field<"ordercondition">(), request);
        order.copy(field<"price">(), request);
    }
    set_status(order, kind == Request::cancel   ? kCancelling
                      : kind == Request::change ? kChanging
                                                : kReducing);
    order.copy(field<"note">(), request);
}

// The record of a new order: the request's terms, nothing merged yet.
void fill_new_order(const OrderBookVariant& variant, const Rec& order, const Rec& request, nb::handle seq) {
    order.set(field<"seq">(), seq);
    order.set(field<"ordertime">(), local_time("%H:%M:%S"));
    order.set(field<"mdate">(), stamp());
    for (const Copy& c : variant.new_order_copies) order.copy(c.to(), request, c.from ? c.from() : nullptr);
    if (variant.new_order_extra) variant.new_order_extra(order, request);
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

// What the request left in the marked fields: a failed send takes back only that.
void keep_what_was_put(OrderBook::Marked& marked) {
    Rec order(marked.order);
    for (std::size_t i = 0; i < std::size(kMarkedFields); ++i)
        marked.put[i] = order.get(kMarkedFields[i].name());
}

nb::tuple order_send(OrderBook& book, nb::handle obj) {
    OrderBookVariant& variant = book.variant();
    // The body first: a request that cannot go out draws no number.
    std::string body = render_body(variant, obj, true);
    auto held = book.lock();
    nb::object seq = draw_seq(book);
    Rec request(obj);
    Request kind = request_kind(request);
    Rec order;
    nb::object known;
    if (kind != Request::new_order && kind != Request::other) {
        known = book.map(field<"_ordernoData">())[request.get(field<"orderno">())];
        order = Rec(known);
    }
    // The frame before the book: a request whose frame fails leaves no mark.
    nb::object frames = global(variant, field<"ServiceSpec">());
    std::string_view seq_text = utf8_text(seq);
    nb::object pair = frames.attr(field<"msg">())(frames.attr(variant.order_function_key), to_bytes(seq_text),
                                                  to_bytes(body));
    if (kind == Request::new_order) {
        nb::object record = book.new_order_record();
        fill_new_order(variant, Rec(record), request, seq);
        store(book.map(field<"_SeqData">()), seq, record);
        OrderBook::Marked marked{seq, record, true, {}, {}};
        keep_what_was_put(marked);
        book.remember_marks(std::move(marked));
    } else if (kind != Request::other) {
        OrderBook::Marked marked{seq, known, false, {}, {}};
        for (std::size_t i = 0; i < std::size(kMarkedFields); ++i)
            marked.before[i] = order.get(kMarkedFields[i].name());
        mark_known_order(order, request, kind);
        store(book.map(field<"_NewSeqData">()), seq, known);
        keep_what_was_put(marked);
        book.remember_marks(std::move(marked));
    }
    return nb::make_tuple(seq, pair[0], pair[1]);
}

// ---- parse_match and parse_error ------------------------------------------------

nb::object parse_match(OrderBook& book, nb::handle obj, nb::handle seq) {
    OrderBookVariant& variant = book.variant();
    auto held = book.lock();
    Rec fill(obj);
    nb::object execid = fill.get(field<"execid">());
    nb::dict matches = book.map(field<"_matchData">());
    // An empty fill id names no fill: it is never taken for a repeat.
    bool has_id = !is_empty_text(execid);
    if (has_id && lookup(matches, execid).is_valid()) return nb::none();

    nb::object match = book.new_fill_record();
    Rec m(match);
    for (const Copy& c : variant.fill_copies) m.copy(c.to(), fill, c.from ? c.from() : nullptr);
    nb::object now = stamp();  // the fill and its order, stamped alike
    m.set(field<"mdate">(), now);

    nb::object orderno = fill.get(field<"orderno">());
    nb::object networkid = fill.get(field<"networkid">());
    bool by_seq = false;
    Rec order = book.find(seq, orderno, &by_seq);
    nb::object made;
    if (order) {
        order.set(field<"orderno">(), orderno);
        order.copy(field<"tradedate">(), fill);
        nb::object own_seq = order.get(field<"seq">());
        if (own_seq.is_none() || is_empty_text(own_seq)) order.set(field<"seq">(), seq);
        order.set(field<"mdate">(), now);
        order.set(field<"networkid">(), networkid);
        variant.merge_fill(book, order, fill);
        book.file_found(order, by_seq, orderno, variant.file_networkid ? networkid : nb::handle());
    } else {
        made = book.new_order_record();
        order = Rec(made);
        for (const Copy& c : variant.unknown_fill_copies)
            order.copy(c.to(), fill, c.from ? c.from() : nullptr);
        order.set(field<"seq">(), seq);
        order.set(field<"mdate">(), now);
        variant.seed_from_fill(book, order, fill);
        book.file_new(order, seq, networkid, orderno);
    }
    // Recorded once merged: a fill whose merge failed can still be merged.
    if (has_id) store(matches, execid, match);
    return nb::make_tuple(order.handle(), match);
}

nb::object parse_error(OrderBook& book, nb::handle returncode, nb::handle message, nb::handle seq) {
    auto held = book.lock();
    nb::object key = stripped(seq);
    if (is_empty_text(key)) return nb::none();
    nb::handle found = lookup(book.map(field<"_SeqData">()), key);
    if (!found.is_valid()) found = lookup(book.map(field<"_NewSeqData">()), key);
    if (!found.is_valid()) return nb::none();
    Rec order(found);
    nb::object text = nb::str("中台回覆錯誤:") + nb::borrow(returncode);
    text = text + nb::str(" ") + nb::borrow(message);
    order.set(field<"orderstatus">(), text);
    order.set(field<"statuscode">(), "9999");
    order.set(field<"mdate">(), stamp());
    return nb::borrow(found);
}

// ---- the nested records ------------------------------------------------------------

// The request record's initial values: a literal, or a constant of the
// owning class read when the record is made (it may be replaced).
struct RequestDefaults {
    std::vector<nb::object> literal;  // by field; unset where a constant applies
    std::vector<PyObject*> constant;  // by field, interned; nullptr where a literal applies
    py::InlineStore fields;
};

void define_request_record(nb::handle owner, const OrderBookVariant& variant) {
    nb::object cls = new_nested_class(owner, variant.request_name);
    nb::module_ ast = import("ast");
    auto defaults = std::make_shared<RequestDefaults>();
    std::vector<nb::str> names;
    for (std::size_t i = 0; i < variant.request_fields.size(); ++i) {
        const RequestField& f = variant.request_fields[i];
        defaults->literal.push_back(f.literal ? ast.attr("literal_eval")(f.literal) : nb::object());
        defaults->constant.push_back(f.constant ? intern_for_life(f.constant) : nullptr);
        names.push_back(nb::borrow<nb::str>(variant.request_keys[i]));
    }
    defaults->fields = py::InlineStore(cls, std::move(names));
    nb::object owner_ref = nb::borrow(owner);
    def_method(cls, "__init__", [defaults, owner_ref](nb::handle self) {
        const RequestDefaults& d = *defaults;
        for (std::size_t i = 0; i < d.literal.size(); ++i) {
            if (d.constant[i])
                d.fields.set(self, i, py::owned(PyObject_GetAttr(owner_ref.ptr(), d.constant[i])));
            else
                d.fields.set(self, i, d.literal[i]);
        }
    });
}

[[noreturn]] void refuse_data(nb::handle data) {
    PyErr_Format(PyExc_TypeError, "Argument 'data' has incorrect type (expected list, got %.200s)",
                 Py_TYPE(data.ptr())->tp_name);
    throw nb::python_error();
}

void define_body_record(nb::handle owner, const BodyRecord& record, const OrderBookVariant& variant) {
    nb::object cls = new_nested_class(owner, record.name, record.doc);
    std::vector<nb::object> names;
    for (const BodyColumn& c : record.columns) names.push_back(nb::steal(intern_for_life(c.name)));
    def_method(
        cls, "__init__",
        [&record, &variant, names](nb::handle self, nb::handle data) {
            if (Py_TYPE(data.ptr()) != &PyList_Type) refuse_data(data);
            nb::object common;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (Py_ssize_t(i) >= PyList_GET_SIZE(data.ptr())) {
                    PyErr_SetString(PyExc_IndexError, "list index out of range");
                    throw nb::python_error();
                }
                nb::handle item = PyList_GET_ITEM(data.ptr(), Py_ssize_t(i));
                nb::object value;
                switch (record.columns[i].conversion) {
                    case Conversion::text:
                        value = nb::borrow(item);
                        break;
                    case Conversion::stripped:
                        value = stripped(item);
                        break;
                    case Conversion::real:
                    case Conversion::integer:
                        if (!common.is_valid()) common = global(variant, field<"Common">());
                        value = common.attr(record.columns[i].conversion == Conversion::real
                                                ? "parse_float"
                                                : "parse_number")(item);
                        break;
                }
                py::status(PyObject_SetAttr(self.ptr(), names[i].ptr(), value.ptr()));
            }
        },
        nb::arg("data").none());
}

}  // namespace

// ---- OrderBook ---------------------------------------------------------------

nb::dict OrderBook::map(PyObject* name) const {
    nb::object value = Rec(self_).get(name);
    if (!PyDict_Check(value.ptr())) {
        PyErr_Format(PyExc_TypeError, "%U must be a dict", name);
        throw nb::python_error();
    }
    return nb::borrow<nb::dict>(value);
}

namespace {

// From 3.13 an instance keeps its attributes in inline values that a
// swapped-in dict does not replace: reads would find the class defaults.
bool dict_swap_allowed() {
#if PY_VERSION_HEX < 0x030D0000
    return (Py_Version >> 16) < 0x030D;
#else
    return false;
#endif
}

}  // namespace

nb::object RecordMaker::make(nb::handle type) {
    static PyObject* const init_name = intern_for_life("__init__");
    if (!PyType_Check(type.ptr()) || !dict_swap_allowed()) return type();
    nb::handle init = _PyType_Lookup((PyTypeObject*)type.ptr(), init_name);
    if (type_ != type.ptr() || init_ != init.ptr()) {
        nb::object first = type();
        PyObject** dict = _PyObject_GetDictPtr(first.ptr());
        if (!dict || !*dict) return first;
        PyObject* defaults = PyDict_Copy(*dict);
        if (!defaults) throw nb::python_error();
        Py_XSETREF(defaults_, defaults);
        Py_XSETREF(type_, Py_NewRef(type.ptr()));
        Py_XSETREF(init_, Py_XNewRef(init.ptr()));
        return first;
    }
    static PyObject* const no_args = PyTuple_New(0);
    PyTypeObject* t = (PyTypeObject*)type.ptr();
    nb::object obj = py::owned(t->tp_new(t, no_args, nullptr));
    PyObject** dict = _PyObject_GetDictPtr(obj.ptr());
    if (!dict) return type();
    PyObject* fresh = PyDict_Copy(defaults_);
    if (!fresh) throw nb::python_error();
    Py_XSETREF(*dict, fresh);
    return obj;
}

nb::object global(const OrderBookVariant& variant, PyObject* name) {
    PyObject* value = PyDict_GetItemWithError(variant.globals, name);
    if (!value) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        throw nb::python_error();
    }
    return nb::borrow(value);
}

nb::object OrderBook::new_order_record() {
    return variant_.order_maker.make(global(variant_, variant_.order_record_key));
}

nb::object OrderBook::new_fill_record() {
    return variant_.fill_maker.make(global(variant_, variant_.fill_record_key));
}

Rec OrderBook::find(nb::handle seq, nb::handle orderno, bool* by_seq) const {
    *by_seq = false;
    nb::object key = stripped(seq);
    if (!is_empty_text(key)) {
        nb::handle found = lookup(map(field<"_SeqData">()), key);
        if (found.is_valid()) {
            *by_seq = true;
            return Rec(found);
        }
    }
    return Rec(lookup(map(field<"_ordernoData">()), orderno));
}

void OrderBook::file_found(const Rec& order, bool by_seq, nb::handle orderno, nb::handle networkid) const {
    if (!by_seq) return;
    if (!is_empty_text(orderno)) store(map(field<"_ordernoData">()), orderno, order.handle());
    if (networkid.is_valid() && !is_empty_text(networkid))
        store(map(field<"_NetWorkidTable">()), networkid, order.handle());
}

void OrderBook::file_new(const Rec& order, nb::handle seq, nb::handle networkid, nb::handle orderno) const {
    nb::object key = stripped(seq);
    if (!is_empty_text(key)) {
        nb::dict seqs = map(field<"_SeqData">());
        // A request's own entry stays: it is the order the request made.
        if (!lookup(seqs, key).is_valid()) store(seqs, key, order.handle());
    }
    if (!is_empty_text(networkid)) store(map(field<"_NetWorkidTable">()), networkid, order.handle());
    if (!is_empty_text(orderno)) store(map(field<"_ordernoData">()), orderno, order.handle());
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

std::optional<std::string> OrderBook::reply_key(nb::handle orderno,
                                                std::initializer_list<nb::handle> identity) {
    if (!PyUnicode_Check(orderno.ptr()) || is_empty_text(orderno)) return std::nullopt;
    std::string key;
    key.reserve(96);  // room for the usual key in one allocation
    append_key_part(key, orderno);
    for (nb::handle part : identity) append_key_part(key, part);
    return key;
}

OrderBook::ReplyNote::ReplyNote(OrderBook& book, std::optional<std::string> key) : book_(book) {
    if (!key) return;
    auto [at, fresh] = book.merged_replies_.insert(std::move(*key));
    repeat_ = !fresh;
    if (fresh) noted_ = at;
}

OrderBook::ReplyNote::~ReplyNote() {
    if (noted_) book_.merged_replies_.erase(*noted_);
}

void OrderBook::remember_marks(Marked marked) {
    if (marked_.size() == kMarkedKept) marked_.pop_front();
    marked_.push_back(std::move(marked));
}

namespace {

// The markers merges appended to `now` after the request put `put` in place
// of `before`, behind `before`; nothing when `now` does not extend `put`.
nb::object markers_behind(nb::handle before, nb::handle put, nb::handle now) {
    if (!PyUnicode_Check(before.ptr()) || !PyUnicode_Check(put.ptr()) || !PyUnicode_Check(now.ptr()))
        return nb::object();
    Py_ssize_t put_size = PyUnicode_GET_LENGTH(put.ptr());
    if (py::status(PyUnicode_Tailmatch(now.ptr(), put.ptr(), 0, put_size, -1)) != 1) return nb::object();
    nb::object appended =
        py::owned(PyUnicode_Substring(now.ptr(), put_size, PyUnicode_GET_LENGTH(now.ptr())));
    return py::owned(PyUnicode_Concat(before.ptr(), appended.ptr()));
}

bool untouched(const Rec& order, const OrderBook::Marked& marked) {
    for (std::size_t i = 0; i < std::size(kMarkedFields); ++i)
        if (!order.get(kMarkedFields[i].name()).is(marked.put[i])) return false;
    return true;
}

void take_back_marks(const Rec& order, const OrderBook::Marked& marked) {
    std::size_t n = std::size(kMarkedFields);
    nb::object now[OrderBook::kMarkedCount];
    for (std::size_t i = 0; i < n; ++i) now[i] = order.get(kMarkedFields[i].name());
    bool status_kept = now[0].is(marked.put[0]);
    for (std::size_t i = 0; i < n; ++i) {
        const nb::object &before = marked.before[i], &put = marked.put[i];
        nb::object restored;
        switch (kMarkedFields[i].how) {
            case TakeBack::with_status:
                if (status_kept) restored = before;
                break;
            case TakeBack::plain:
                if (now[i].is(put)) restored = before;
                break;
            case TakeBack::markers:
                if (now[i].is(put))
                    restored = before;
                else if (!put.is(before))
                    restored = markers_behind(before, put, now[i]);
                break;
        }
        if (restored.is_valid()) order.set(kMarkedFields[i].name(), restored);
    }
}

}  // namespace

bool OrderBook::revert(nb::handle seq) {
    for (auto it = marked_.rbegin(); it != marked_.rend(); ++it) {
        if (!it->seq.equal(seq)) continue;
        Rec order(it->order);
        if (it->new_order) {
            // A reply or fill merged since means the server holds the order:
            // it stays as merged, filed under its number.
            if (untouched(order, *it)) {
                nb::dict seqs = map(field<"_SeqData">());
                if (lookup(seqs, seq).is(it->order)) py::status(PyDict_DelItem(seqs.ptr(), seq.ptr()));
                set_status(order, kSendFailed);
            }
        } else {
            nb::dict seqs = map(field<"_NewSeqData">());
            if (lookup(seqs, seq).is(it->order)) py::status(PyDict_DelItem(seqs.ptr(), seq.ptr()));
            take_back_marks(order, *it);
        }
        marked_.erase(std::next(it).base());
        return true;
    }
    return false;
}

OrderBook::Held OrderBook::lock() {
    std::thread::id me = std::this_thread::get_id();
    if (owner_.load() == me) throw std::runtime_error("the order book is already in use on this thread");
    if (!mutex_.try_lock()) {
        nb::gil_scoped_release unlocked;
        mutex_.lock();
    }
    owner_.store(me);
    return Held(*this);
}

// ---- shared helpers -----------------------------------------------------------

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

nb::object stripped(nb::handle text) {
    if (PyUnicode_Check(text.ptr())) {
        Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
        if (n == 0) return nb::borrow(text);
        Py_UCS4 first = PyUnicode_READ_CHAR(text.ptr(), 0), last = PyUnicode_READ_CHAR(text.ptr(), n - 1);
        if (!Py_UNICODE_ISSPACE(first) && !Py_UNICODE_ISSPACE(last)) return nb::borrow(text);
    }
    return text.attr("strip")();
}

bool is_empty_text(nb::handle value) {
    return PyUnicode_Check(value.ptr()) && PyUnicode_GET_LENGTH(value.ptr()) == 0;
}

// ---- received frames --------------------------------------------------------------

namespace {

nb::object big5_text(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    return py::owned(ascii ? PyUnicode_DecodeLatin1(bytes.data(), Py_ssize_t(bytes.size()), "strict")
                           : PyUnicode_Decode(bytes.data(), Py_ssize_t(bytes.size()), "big5", "strict"));
}

}  // namespace

nb::list order_body_fields(nb::handle common, nb::bytes frame) {
    constexpr std::size_t header = velmora::frame::kHeaderLength;
    auto view = view_service_frame({frame.c_str(), frame.size()});
    if (!view) throw nb::value_error("an order-service frame holds at least its header and end byte");
    nb::object restored;
    std::string_view body = view->body;
    if (view->encode == '1') {
        restored = common.attr("bit_array_to_shift_right")(header, frame);
        std::string_view whole = bytes_argument(restored, "frame");
        if (whole.size() != frame.size())
            throw nb::value_error("the frame transform changed the frame's length");
        body = whole.substr(header, body.size());
    }
    std::vector<std::string_view> fields;
    split_body_fields(body, fields);
    nb::list out;
    for (std::string_view f : fields) out.append(big5_text(f));
    return out;
}

// ---- the class ----------------------------------------------------------------

namespace detail {

namespace {

OrderBook& checked(nb::handle self, nb::handle cls) {
    if (!PyObject_TypeCheck(self.ptr(), (PyTypeObject*)cls.ptr()) || !nb::inst_ready(self))
        throw nb::type_error("the order book is not initialised");
    return *nb::inst_ptr<OrderBook>(self);
}

// order_send for the order client, while it is this one. One per module: a
// module defines one order-message class.
OwnMethod own_order_send;

Direct order_send_directly(PyObject* wire, PyObject* request, PyObject** sent) {
    if (!own_order_send.reaches(wire)) return Direct::call_python;
    return run_entry([&] { *sent = order_send(*nb::inst_ptr<OrderBook>(wire), request).release().ptr(); });
}

}  // namespace

void set_up_instance(nb::handle self) {
    for (const char* name : {"_SeqData", "_NewSeqData", "_ordernoData", "_matchData", "_NetWorkidTable"})
        nb::setattr(self, name, nb::dict());
    nb::setattr(self, "_order_current_serial", nb::int_(0));
    static PyObject* const allocate_lock =
        nb::object(import("_thread").attr("allocate_lock")).release().ptr();
    nb::setattr(self, "_lock", nb::handle(allocate_lock)());
    nb::setattr(self, "_beginseq", nb::str(""));
    // Who hears of a counter that wrapped (the client's log); nobody at first.
    nb::setattr(self, "_on_seq_wrap", nb::none());
}

void import_names(nb::module_ m, const OrderBookVariant& variant) {
    m.attr("Common") = import("velmora.core.common").attr("Common");
    m.attr("ServiceSpec") = import("velmora.core.streamlink").attr("ServiceSpec");
    nb::module_ records = import(variant.records_module);
    m.attr(variant.order_record) = records.attr(variant.order_record);
    m.attr(variant.fill_record) = records.attr(variant.fill_record);
}

void define_class(nb::module_ m, nb::handle cls, OrderBookVariant& variant) {
    variant.globals = Py_NewRef(PyModule_GetDict(m.ptr()));
    for (const RequestField& f : variant.request_fields)
        variant.request_keys.push_back(intern_for_life(f.name));
    variant.order_record_key = intern_for_life(variant.order_record);
    variant.order_function_key = intern_for_life(variant.order_function);
    variant.fill_record_key = intern_for_life(variant.fill_record);
    nb::setattr(cls, "__doc__", nb::str(variant.class_doc));
    set_constants(cls, {kOrderBookConstants, kOrderBookConstantCount});
    define_request_record(cls, variant);
    define_body_record(cls, variant.reply, variant);
    define_body_record(cls, variant.fill, variant);

    nb::object type = nb::borrow(cls);
    def_method(cls, "getseq", [type](nb::handle self) { return draw_seq(checked(self, type)); });
    def_method(
        cls, "order_send",
        [type](nb::handle self, nb::handle obj) { return order_send(checked(self, type), obj); },
        nb::arg("obj"));
    own_order_send.learn(cls, "order_send");
    publish_entry(m, kOrderSendEntry, reinterpret_cast<void*>(OrderSendEntry(&order_send_directly)));
    def_static_method(
        cls, "convert_to_bytes",
        [&variant](nb::handle obj) { return to_bytes(render_body(variant, obj, false)); }, nb::arg("obj"));
    def_static_method(
        cls, "convert_to_str", [&variant](nb::handle obj) { return render_signed_text(variant, obj); },
        nb::arg("obj"));
    def_method(
        cls, "parse_reply",
        [type](nb::handle self, nb::handle obj, nb::handle seq) {
            OrderBook& book = checked(self, type);
            auto held = book.lock();
            return book.variant().parse_reply(book, Rec(obj), seq);
        },
        nb::arg("obj"), nb::arg("seq"));
    def_method(
        cls, "parse_match",
        [type](nb::handle self, nb::handle obj, nb::handle seq) {
            return parse_match(checked(self, type), obj, seq);
        },
        nb::arg("obj"), nb::arg("seq"));
    def_method(
        cls, "parse_error",
        [type](nb::handle self, nb::handle returncode, nb::handle message, nb::handle seq) {
            return parse_error(checked(self, type), returncode, message, seq);
        },
        nb::arg("returncode"), nb::arg("message"), nb::arg("seq"));
    // For the client: the body fields of a received reply, fill or error frame.
    def_static_method(
        cls, "_body_fields",
        [&variant](nb::bytes frame) { return order_body_fields(global(variant, field<"Common">()), frame); },
        nb::arg("frame"));
    // For the client whose frame did not leave: the request's marks go.
    def_method(
        cls, "_revert_send",
        [type](nb::handle self, nb::handle seq) {
            OrderBook& book = checked(self, type);
            auto held = book.lock();
            return book.revert(seq);
        },
        nb::arg("seq"));
}

}  // namespace detail

}  // namespace velmora::py
