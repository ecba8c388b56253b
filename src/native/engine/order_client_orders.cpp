// Order entry, change and cancellation: the refusal chain, the request record
// built from the desk's field table, signing, and the guarded send step.
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_literal.hpp"
#include "engine/order_book_fields.hpp"
#include "engine/order_client_parts.hpp"
#include "engine/service_client.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"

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

// What a field of the order records holds, by its name: the prices a number,
// the quantity a whole number (as the book counts it), every other a text.
// Nothing when `value` is such; else the text that says what it should be.
// The change type is any value: what is none of the change types has its own
// refusal.
const char* wrong_kind(std::string_view field, PyObject* value) {
    if (field == "replacetype") return nullptr;
    if (field == "price" || field == "stopprice") {
        if (PyFloat_Check(value) || (PyIndex_Check(value) && !PyBool_Check(value))) return nullptr;
        int decimal = py::status(PyObject_IsInstance(value, py::import("decimal").attr("Decimal").ptr()));
        return decimal ? nullptr : "數字";
    }
    if (field == "orderqty") {
        if (PyIndex_Check(value) && !PyBool_Check(value)) return nullptr;
        if (PyFloat_Check(value)) {
            double d = PyFloat_AS_DOUBLE(value);
            if (std::isfinite(d) && d == std::floor(d)) return nullptr;
        }
        return "整數";
    }
    return PyUnicode_Check(value) ? nullptr : "文字";
}

// Why the input cannot be read as the operation's request: a field it lacks
// (None, another kind of object) or holds as another kind than the record
// declares (None, a number for a text). Nothing when it can.
std::optional<std::string> unreadable_field(nb::handle obj, const std::vector<const char*>& names,
                                            const py::InlineStore& slots) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        nb::object value = nb::borrow(slots.get(obj.ptr(), i));
        if (!value.is_valid()) {
            value = nb::steal(PyObject_GetAttr(obj.ptr(), static_name(names[i]).ptr()));
            if (!value.is_valid()) {
                PyErr_Clear();  // as hasattr(): whatever stops the read, the field is not there
                return std::string("委託內容缺少欄位 ") + names[i];
            }
        }
        if (const char* kind = wrong_kind(names[i], value.ptr()))
            return std::string("委託內容欄位 ") + names[i] + " 應為" + kind;
    }
    return std::nullopt;
}

// Field `field` of the fields the operation reads of the caller's input: by
// slot while the input keeps it there.
nb::object input_field(const py::InlineStore& slots, nb::handle obj, std::size_t field) {
    return slots.read(obj, field);
}

// Where the fields every operation reads first stand among those it reads.
enum InputField : std::size_t { kActno, kNote, kExchange, kSymbol };
enum ChangeField : std::size_t { kOrderno = 2, kReplaceType };

// Field `name` of the caller's input, one of those the operation reads.
nb::object input_field(const py::InlineStore& slots, nb::handle obj, const char* name) {
    int field = slots.field_of(static_name(name).ptr());
    if (field < 0) return py::owned(PyObject_GetAttr(obj.ptr(), static_name(name).ptr()));
    return input_field(slots, obj, std::size_t(field));
}

// "<operation> <str(obj)> begin".
nb::str begin_line(const OrderCall& call, nb::handle obj) {
    std::string line = std::string(call.texts.name) + " ";
    if (!call.input.append(line, obj)) return join({text(line), obj, nb::str(" begin")});
    line += " begin";
    return text(line);
}

// The steps every order operation opens with: permission, input, begin line,
// product (where the desk checks it), budget, note, link, account and its
// permission. Returns the refusal, or nothing and the account.
std::optional<nb::object> check(OrderCall& call, nb::handle obj, nb::object& account, bool product,
                                const std::vector<const char*>& fields, const py::InlineStore& slots) {
    nb::handle self = call.self;
    call.admission = Admission::of(self);
    if (!call.admission) return call.refuse(kNotEnabled);
    // Before the log and the budget: an input that cannot be an order costs nothing.
    if (auto unreadable = unreadable_field(obj, fields, slots)) return call.refuse_own(unreadable->c_str());
    log(self, begin_line(call, obj));
    if (product) {
        nb::object allowed = name(call.desk, "Common")
                                 .attr(field<"check_symbol">())(input_field(slots, obj, kExchange),
                                                                input_field(slots, obj, kSymbol));
        if (equals_false(allowed)) return call.refuse("MSG012", text("無此商品權限"));
    }
    if (!budget_allows(self)) return call.refuse("MSG012");
    call.set_response(field<"note">(), input_field(slots, obj, kNote));
    if (equals_false(call.admission->link().attr(field<"connected">()))) return call.refuse("MSG014");
    account = method(call.admission->settings().attr(field<"accounts">()), field<"get">(),
                     input_field(slots, obj, kActno));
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
    nb::handle input, stored, account, settings, change_type;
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
                value = input_field(from.input_slots, from.input, std::size_t(from.input_of[i]));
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
                value = desk.product_kind(desk, from.input);
                break;
            case RequestSource::open_close:
                value = equals_text(input_field(from.input_slots, from.input, "homedesk"), "Y")
                            ? nb::borrow(py::static_text("2"))
                            : input_field(from.input_slots, from.input, "opencloseflag");
                break;
            case RequestSource::change_terms:
                value = (change_sets(from.change_type, f.field) ? from.input : from.stored)
                            .attr(static_name(f.field));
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
    if (auto refused = check(call, obj, account, desk.checks_product, desk.shortcuts->order_fields, input))
        return *refused;
    nb::handle settings = call.admission->settings();
    nb::object record = request_record(
        desk, desk.new_order, *desk.shortcuts->order_slots,
        {obj, nb::none(), account, settings, nb::none(), input, desk.shortcuts->order_input_of});
    if (auto failure = sign(call, record, settings)) return call.fail(*failure);
    return send(call, record);
}

nb::object replace_order(nb::handle self, const DeskTable& desk, nb::handle obj) {
    OrderCall call(self, desk, desk.replace_texts, desk.shortcuts->change_input);
    nb::object account;
    const py::InlineStore& input = *desk.shortcuts->change_input_slots;
    if (auto refused = check(call, obj, account, false, desk.shortcuts->change_fields, input))
        return *refused;
    nb::object stored = self.attr(field<"_replylogic">())
                            .attr(field<"_ordernoData">())
                            .attr(field<"get">())(input_field(input, obj, kOrderno));
    if (stored.is_none()) return call.refuse_own("委託單不存在");
    nb::object change_type = input_field(input, obj, kReplaceType);
    if (!equals_text(change_type, "4") && !equals_text(change_type, "5") && !equals_text(change_type, "m"))
        return call.refuse_own("修改方式不正確");
    nb::handle settings = call.admission->settings();
    nb::object record =
        request_record(desk, desk.change, *desk.shortcuts->change_slots,
                       {obj, stored, account, settings, change_type, input, desk.shortcuts->change_input_of});
    if (auto failure = sign(call, record, settings)) return call.fail(*failure);
    return send(call, record);
}

}  // namespace velmora::engine::order_client
