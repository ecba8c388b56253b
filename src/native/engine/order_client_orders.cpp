// Order entry, change and cancellation: the refusal chain, the request record
// built from the desk's field table, signing, and the guarded send step.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_literal.hpp"
#include "engine/order_book_fields.hpp"
#include "engine/order_client_parts.hpp"
#include "engine/service_client.hpp"
#include "py/arguments.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"
#include "py/thread_end.hpp"

namespace velmora::engine::order_client {

using py::guard;
using py::join;
using py::safe_str;

namespace {

// obj.<name>(arg).
nb::object method(nb::handle obj, PyObject* name, nb::handle arg) {
    PyObject* args[] = {obj.ptr(), arg.ptr()};
    return py::owned(PyObject_VectorcallMethod(name, args, 2, nullptr));
}

// value == text, as Python compares them.
bool equals_text(nb::handle value, const char* text) {
    PyObject* v = value.ptr();
    if (PyUnicode_CheckExact(v) && PyUnicode_IS_ASCII(v))
        return std::string_view((const char*)PyUnicode_DATA(v), std::size_t(PyUnicode_GET_LENGTH(v))) == text;
    return py::status(PyObject_RichCompareBool(v, py::static_text(text).ptr(), Py_EQ)) == 1;
}

// One call of `order` or `replace_order`: its response and how it reports.
class OrderCall {
public:
    OrderCall(nb::handle self, const DeskTable& desk, const OrderTexts& texts, const py::RecordText& input)
        : self(self),
          desk(desk),
          texts(texts),
          input(input),
          response(desk.shortcuts->response.make(name(desk, desk.response))) {}

    // A refusal: the response carries the code and the text; on_error hears it.
    // Once a logout closed the client under the call, whatever stopped the
    // request, the refusal is that of a client that is not enabled.
    nb::object refuse(const char* code, nb::handle message) {
        if (revoked() && std::string_view(code) != kNotEnabled) return refuse(kNotEnabled);
        set_response(field<"errorcode">(), nb::str(code));
        set_response(field<"errormsg">(), message);
        notify(self, join({nb::str(texts.refusal_prefix), message}));
        return response;
    }
    nb::object refuse(const char* code) { return refuse(code, error_text(desk, code)); }
    nb::object refuse_own(const char* message) { return refuse("MSG016", text(message)); }

    // A failure of signing or sending: logged as well as refused.
    nb::object fail(const std::string& message) {
        nb::str t = text(message);
        if (texts.failures_unprefixed && !revoked()) {
            notify(self, t);
            log(self, t);
            set_response(field<"errorcode">(), nb::str("MSG016"));
            set_response(field<"errormsg">(), t);
            return response;
        }
        log(self, t);
        return refuse("MSG016", t);
    }

    std::string tag(const char* what) const { return std::string(texts.failure_tag) + what; }

    // response.<name> = value.
    void set_response(PyObject* name, nb::handle value) {
        desk.shortcuts->response.set(response, name, value);
    }

    nb::handle self;
    const DeskTable& desk;
    const OrderTexts& texts;
    const py::RecordText& input;  // how the caller's input reads in the log
    nb::object response;
    std::optional<Admission> admission;  // set by the permission check

private:
    bool revoked() const { return admission && admission->revoked(); }
};

// The fields an operation reads from the caller's input: those it reads
// first, then those its request takes from the input.
std::vector<const char*> input_fields(const DeskTable& desk, std::span<const RequestField> request,
                                      std::initializer_list<const char*> first) {
    std::vector<const char*> names(first);
    auto add = [&names](const char* name) {
        for (const char* n : names)
            if (std::string_view(n) == name) return;
        names.push_back(name);
    };
    for (const RequestField& f : request) {
        switch (f.from) {
            case RequestSource::input:
                add(f.source ? f.source : f.field);
                break;
            case RequestSource::change_terms:
                add(f.field);
                break;
            case RequestSource::open_close:
                add("homedesk");
                add("opencloseflag");
                break;
            case RequestSource::product_kind:
                for (const char* name : desk.product_fields) add(name);
                break;
            default:
                break;
        }
    }
    return names;
}

// Where the fields every operation reads first stand among those it reads.
enum InputField : std::size_t { kActno, kNote, kExchange, kSymbol };
enum ChangeField : std::size_t { kOrderno = 2, kReplaceType };

// The caller's input as the operation read it: each field it reads, once,
// as the package's own kind, in the order of its field list. Nothing later
// reads the caller's object again or runs its Python code (a str-based Enum's
// hash in the account look-up).
using Taken = std::vector<nb::object>;

enum class FieldKind { text, price, size, change_type };

FieldKind kind_of(std::string_view field) {
    if (field == "replacetype") return FieldKind::change_type;
    if (field == "price" || field == "stopprice") return FieldKind::price;
    if (field == "orderqty") return FieldKind::size;
    return FieldKind::text;
}

// A text field: a text, a number in its text form as the wire writes it, or
// nothing (None) written as empty text.
nb::object text_field(nb::handle value) {
    if (value.is_none()) return nb::borrow(py::static_text(""));
    if (nb::object own = py::own_text(value); own.is_valid()) return own;
    return py::own_number(value);
}

// A price: a finite number, a text holding a decimal number (sent as it
// stands, as the order records keep a price given as text), or nothing.
nb::object price_field(nb::handle value) {
    if (value.is_none()) return nb::borrow(py::static_text(""));
    if (nb::object own = py::own_text(value); own.is_valid()) {
        std::string_view digits = py::utf8_text(own);
        return digits.empty() || py::is_decimal_text(digits) ? own : nb::object();
    }
    return py::own_number(value);
}

// A size: a whole number above 0 (a whole float or a text of digits too),
// as the book counts it.
nb::object size_field(nb::handle value) {
    nb::object size;
    if (nb::object own = py::own_text(value); own.is_valid()) {
        std::string_view digits = py::utf8_text(own);
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
            size = py::owned(PyLong_FromString(std::string(digits).c_str(), nullptr, 10));
    } else {
        size = py::own_whole_number(value);
    }
    if (!size.is_valid() || PyObject_RichCompareBool(size.ptr(), nb::int_(0).ptr(), Py_GT) != 1)
        return nb::object();
    return size;
}

// The change type: a text, else a value that is none of the change types
// (refused by its own check).
nb::object change_type_field(nb::handle value) {
    nb::object own = py::own_text(value);
    return own.is_valid() ? own : nb::none();
}

// Reads every field the operation reads into `taken`. The refusal text when
// a field is missing or cannot be written as the field; nothing when all
// can. A change's size is read only where it is sent: for a reduction.
std::optional<std::string> take_input(nb::handle obj, const std::vector<const char*>& names,
                                      const py::InlineStore& slots, bool change, Taken& taken) {
    taken.clear();
    taken.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        nb::object value = nb::borrow(slots.get(obj.ptr(), i));
        if (!value.is_valid()) {
            value = nb::steal(PyObject_GetAttr(obj.ptr(), static_name(names[i]).ptr()));
            if (!value.is_valid()) {
                PyErr_Clear();  // as hasattr(): whatever stops the read, the field is not there
                return std::string("委託內容缺少欄位 ") + names[i];
            }
        }
        nb::object own;
        const char* kind = "文字";
        switch (kind_of(names[i])) {
            case FieldKind::text:
                own = text_field(value);
                break;
            case FieldKind::price:
                own = price_field(value);
                kind = "數字";
                break;
            case FieldKind::size:
                if (change && !equals_text(taken[kReplaceType], "5")) {
                    own = value;  // a cancel or a price change sends the order's own size
                    break;
                }
                own = size_field(value);
                kind = "大於 0 的整數";
                break;
            case FieldKind::change_type:
                own = change_type_field(value);
                break;
        }
        if (!own.is_valid()) return std::string("委託內容欄位 ") + names[i] + " 應為" + kind;
        taken.push_back(std::move(own));
    }
    return std::nullopt;
}

// Field `name` of those the operation took.
nb::handle taken_field(const py::InlineStore& slots, const Taken& taken, const char* name) {
    return taken[std::size_t(slots.field_of(static_name(name).ptr()))];
}

// "<operation> <str(obj)> begin".
nb::str begin_line(const OrderCall& call, nb::handle obj) {
    std::string line = std::string(call.texts.name) + " ";
    if (!call.input.append(line, obj)) {
        // str(obj) runs the caller's Python code (its own text form, an Enum's repr of a field).
        nb::object shown = py::call_parking(nb::handle((PyObject*)&PyUnicode_Type), obj);
        return join({text(line), shown, nb::str(" begin")});
    }
    line += " begin";
    return text(line);
}

// The steps every order operation opens with: permission, input, begin line,
// product (where the desk checks it), budget, note, link, account and its
// permission. Returns the refusal, or nothing and the account.
std::optional<nb::object> check(OrderCall& call, nb::handle obj, nb::object& account, bool product,
                                bool change, const std::vector<const char*>& fields,
                                const py::InlineStore& slots, Taken& taken) {
    nb::handle self = call.self;
    call.admission = Admission::of(self);
    if (!call.admission) return call.refuse(kNotEnabled);
    // Before the log and the budget: an input that cannot be an order costs nothing.
    if (auto unreadable = take_input(obj, fields, slots, change, taken))
        return call.refuse_own(unreadable->c_str());
    log(self, begin_line(call, obj));
    if (product) {
        nb::object allowed =
            name(call.desk, "Common").attr(field<"check_symbol">())(taken[kExchange], taken[kSymbol]);
        if (equals_false(allowed)) return call.refuse("MSG012", text("無此商品權限"));
    }
    if (!budget_allows(self)) return call.refuse("MSG012");
    call.set_response(field<"note">(), taken[kNote]);
    if (equals_false(call.admission->link().attr(field<"connected">()))) return call.refuse("MSG014");
    account = method(call.admission->settings().attr(field<"accounts">()), field<"get">(), taken[kActno]);
    if (account.is_none()) return call.refuse("MSG005");
    if (equals_false(account.attr(field<"alloworder">()))) return call.refuse_own("不允許下單");
    return std::nullopt;
}

// Which terms a change type sets from the caller's request: the quantity for
// a reduction, type, price and condition for a price change, none for a cancel.
bool change_sets(nb::handle change_type, const char* field) {
    if (std::string_view(field) == "orderqty") return equals_text(change_type, "5");
    return equals_text(change_type, "m");
}

struct Sources {
    const Taken& input;
    nb::handle stored, account, settings, change_type;
    const py::InlineStore& input_slots;
    std::span<const int> input_of;  // by request field taken from the input: its input field
};

// A new request record: directly while the class is the package's own.
nb::object new_request(const DeskTable& desk) {
    nb::object cls = name(desk, desk.wire).attr(static_name(desk.request));
    PyObject* made = nullptr;
    if (py::RequestEntry direct = desk.shortcuts->new_request;
        direct && !py::call_python(direct(cls.ptr(), &made)))
        return nb::steal(made);
    return cls();
}

nb::object request_record(const DeskTable& desk, std::span<const RequestField> fields,
                          const py::InlineStore& slots, const Sources& from) {
    nb::object made = new_request(desk);
    Rec record(made, &slots, Rec::Fresh::unseen);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const RequestField& f = fields[i];
        const char* source = f.source ? f.source : f.field;
        nb::object value;
        switch (f.from) {
            case RequestSource::text:
                value = nb::borrow(py::static_text(f.source));
                break;
            case RequestSource::integer:
                value = nb::int_(0);
                break;
            case RequestSource::input:
                value = nb::borrow(from.input[std::size_t(from.input_of[i])]);
                break;
            case RequestSource::stored:
                value = from.stored.attr(static_name(source));
                break;
            case RequestSource::account:
                value = from.account.attr(static_name(source));
                break;
            case RequestSource::settings:
                value = from.settings.attr(static_name(source));
                break;
            case RequestSource::product_kind:
                value = desk.product_kind(desk, [&from](const char* name) {
                    return taken_field(from.input_slots, from.input, name);
                });
                break;
            case RequestSource::open_close:
                value = equals_text(taken_field(from.input_slots, from.input, "homedesk"), "Y")
                            ? nb::borrow(py::static_text("2"))
                            : nb::borrow(taken_field(from.input_slots, from.input, "opencloseflag"));
                break;
            case RequestSource::change_terms:
                value = change_sets(from.change_type, f.field)
                            ? nb::borrow(taken_field(from.input_slots, from.input, f.field))
                            : from.stored.attr(static_name(f.field));
                break;
        }
        record.set(i, slots.name(i).ptr(), value);
    }
    return made;
}

// The text of an exception raised while signing, without the certificate
// password should the error quote it.
std::string masked(std::string text, nb::handle password) {
    if (!PyUnicode_Check(password.ptr()) || PyUnicode_GET_LENGTH(password.ptr()) == 0) return text;
    std::string secret(nb::str(password).c_str());
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

// Signs the request when the settings demand it. Returns the failure text,
// or nothing when the request may go (signed or not).
std::optional<std::string> sign(OrderCall& call, nb::handle record, nb::handle settings) {
    nb::object mode = settings.attr(field<"checkmode">());
    if (!equals_text(mode, "1") && !equals_text(mode, "2")) return std::nullopt;
    nb::setattr(record, field<"id">(),
                call.desk.sign_id ? nb::object(nb::str(call.desk.sign_id))
                                  : nb::object(settings.attr(field<"signid">())));
    std::optional<std::string> refused;
    // Signing that raises is a refused order like a refused signature.
    auto failure = guard([&] {
        nb::object signed_text = name(call.desk, call.desk.wire).attr(field<"convert_to_str">())(record);
        nb::setattr(record, field<"oridata">(), signed_text);
        nb::object result = name(call.desk, "Sign")().attr(field<"sign">())(
            settings.attr(field<"signid">()), signed_text, settings.attr(field<"ca_path">()),
            settings.attr(field<"ca_password">()));
        if (nb::bool_(result.attr(field<"isok">()))) {
            nb::setattr(record, field<"signdata">(), result.attr(field<"sign_data">()));
            return;
        }
        refused = call.tag(" -sign error ") + safe_str(result.attr(field<"errorcode">())) + " " +
                  safe_str(result.attr(field<"errormsg">()));
    });
    if (failure) {
        std::string kind = safe_str(failure->error.type().attr(field<"__name__">()));
        refused = call.tag(" -sign error ") + kind + " " +
                  masked(failure->text, settings.attr(field<"ca_password">()));
    }
    return refused;
}

// wire.order_send(record): directly while it is the package's own.
nb::object order_send(const DeskTable& desk, nb::handle wire, nb::handle record) {
    PyObject* sent = nullptr;
    if (py::OrderSendEntry direct = desk.shortcuts->order_send;
        direct && !py::call_python(direct(wire.ptr(), record.ptr(), &sent)))
        return nb::steal(sent);
    return wire.attr(field<"order_send">())(record);
}

// "<operation> -seq <seq> data <the plain frame's bytes literal>".
nb::str frame_line(const OrderCall& call, nb::handle seq, nb::handle plain) {
    std::string line = std::string(call.texts.name) + " -seq ";
    if (PyUnicode_CheckExact(seq.ptr()) && PyBytes_CheckExact(plain.ptr())) {
        Py_ssize_t size;
        if (const char* digits = PyUnicode_AsUTF8AndSize(seq.ptr(), &size)) {
            line.append(digits, std::size_t(size));
            line += " data ";
            append_byte_literal(line,
                                {PyBytes_AS_STRING(plain.ptr()), std::size_t(PyBytes_GET_SIZE(plain.ptr()))});
            return text(line);
        }
        PyErr_Clear();  // str() of a text that is no UTF-8 raises nothing: the general path
    }
    return join({text(line), seq, nb::str(" data "), nb::repr(plain)});
}

// Registers the request in the book, logs its frame and writes it whole
// through the link. A request that fails here leaves the book as it was.
nb::object send(OrderCall& call, nb::handle record) {
    nb::handle self = call.self;
    nb::object wire = self.attr(field<"_replylogic">());
    nb::object seq = nb::none();
    auto failure = guard([&] {
        nb::object sent = order_send(call.desk, wire, record);
        nb::tuple items = nb::tuple(sent);
        if (items.size() != 3) throw nb::value_error("order_send must return (seq, frame, plain frame)");
        seq = items[0];
        log(self, frame_line(call, seq, items[2]));
        // On the line of the session the order was let in to: closed by a
        // logout since, it refuses, and the order never reaches a later one.
        call.admission->send(items[1]);
    });
    if (failure) {
        // The frame never left: the book takes back what the request marked.
        if (!seq.is_none()) wire.attr(field<"_revert_send">())(seq);
        std::string text = call.tag(" -Exception ") + failure->text;
        if (!line_is_gone(failure->error)) return call.fail(text);
        // The line went down after the link check: the same answer as that check.
        log(self, text);
        return call.refuse("MSG014");
    }
    call.set_response(field<"issend">(), Py_True);
    call.set_response(field<"seq">(), seq);
    return call.response;
}

}  // namespace

void learn_input_fields(const DeskTable& desk) {
    // The fields read first, in InputField / ChangeField order.
    desk.shortcuts->order_fields =
        desk.checks_product ? input_fields(desk, desk.new_order, {"actno", "note", "exchange", "symbol"})
                            : input_fields(desk, desk.new_order, {"actno", "note"});
    desk.shortcuts->change_fields =
        input_fields(desk, desk.change, {"actno", "note", "orderno", "replacetype"});
}

void learn_request_slots(const DeskTable& desk) {
    nb::object request = name(desk, desk.wire).attr(static_name(desk.request));
    auto slots = [&request](std::span<const RequestField> fields) {
        std::vector<nb::str> names;
        for (const RequestField& f : fields) names.push_back(nb::borrow<nb::str>(static_name(f.field)));
        return new py::InlineStore(request, std::move(names));
    };
    desk.shortcuts->order_slots = slots(desk.new_order);
    desk.shortcuts->change_slots = slots(desk.change);
    auto input_slots = [&desk](const char* record, const std::vector<const char*>& fields) {
        std::vector<nb::str> names;
        for (const char* field : fields) names.push_back(nb::borrow<nb::str>(static_name(field)));
        return new py::InlineStore(name(desk, record), std::move(names));
    };
    desk.shortcuts->order_input_slots =
        input_slots(desk.order_texts.input_record, desk.shortcuts->order_fields);
    desk.shortcuts->change_input_slots =
        input_slots(desk.replace_texts.input_record, desk.shortcuts->change_fields);
    auto input_of = [](std::span<const RequestField> request, const py::InlineStore& input) {
        std::vector<int> of;
        for (const RequestField& f : request)
            of.push_back(f.from == RequestSource::input
                             ? input.field_of(static_name(f.source ? f.source : f.field).ptr())
                             : -1);
        return of;
    };
    desk.shortcuts->order_input_of = input_of(desk.new_order, *desk.shortcuts->order_input_slots);
    desk.shortcuts->change_input_of = input_of(desk.change, *desk.shortcuts->change_input_slots);
}

nb::object order(nb::handle self, const DeskTable& desk, nb::handle obj) {
    OrderCall call(self, desk, desk.order_texts, desk.shortcuts->order_input);
    nb::object account;
    const py::InlineStore& input = *desk.shortcuts->order_input_slots;
    Taken taken;
    if (auto refused =
            check(call, obj, account, desk.checks_product, false, desk.shortcuts->order_fields, input, taken))
        return *refused;
    nb::handle settings = call.admission->settings();
    nb::object record = request_record(
        desk, desk.new_order, *desk.shortcuts->order_slots,
        {taken, nb::none(), account, settings, nb::none(), input, desk.shortcuts->order_input_of});
    if (auto failure = sign(call, record, settings)) return call.fail(*failure);
    return send(call, record);
}

nb::object replace_order(nb::handle self, const DeskTable& desk, nb::handle obj) {
    OrderCall call(self, desk, desk.replace_texts, desk.shortcuts->change_input);
    nb::object account;
    const py::InlineStore& input = *desk.shortcuts->change_input_slots;
    Taken taken;
    if (auto refused = check(call, obj, account, false, true, desk.shortcuts->change_fields, input, taken))
        return *refused;
    nb::object stored =
        self.attr(field<"_replylogic">()).attr(field<"_ordernoData">()).attr(field<"get">())(taken[kOrderno]);
    if (stored.is_none()) return call.refuse_own("委託單不存在");
    nb::handle change_type = taken[kReplaceType];
    if (!equals_text(change_type, "4") && !equals_text(change_type, "5") && !equals_text(change_type, "m"))
        return call.refuse_own("修改方式不正確");
    nb::handle settings = call.admission->settings();
    nb::object record = request_record(
        desk, desk.change, *desk.shortcuts->change_slots,
        {taken, stored, account, settings, change_type, input, desk.shortcuts->change_input_of});
    if (auto failure = sign(call, record, settings)) return call.fail(*failure);
    return send(call, record);
}

}  // namespace velmora::engine::order_client
