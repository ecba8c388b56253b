// Order entry, change and cancellation: the refusal chain, the request record
// built from the desk's field table, signing, and the guarded send step.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_literal.hpp"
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

bool equals_text(nb::handle value, const char* text) {
    int equal = py::status(PyObject_RichCompareBool(value.ptr(), nb::str(text).ptr(), Py_EQ));
    return equal == 1;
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
    nb::object refuse(const char* code, nb::handle message) {
        nb::setattr(response, static_name("errorcode"), nb::str(code));
        nb::setattr(response, static_name("errormsg"), message);
        notify(self, join({nb::str(texts.refusal_prefix), message}));
        return response;
    }
    nb::object refuse(const char* code) { return refuse(code, error_text(desk, code)); }
    nb::object refuse_own(const char* message) { return refuse("MSG016", text(message)); }

    // A failure of signing or sending: logged as well as refused.
    nb::object fail(const std::string& message) {
        nb::str t = text(message);
        if (texts.failures_unprefixed) {
            notify(self, t);
            log(self, t);
            nb::setattr(response, static_name("errorcode"), nb::str("MSG016"));
            nb::setattr(response, static_name("errormsg"), t);
            return response;
        }
        log(self, t);
        return refuse("MSG016", t);
    }

    std::string tag(const char* what) const { return std::string(texts.failure_tag) + what; }

    nb::handle self;
    const DeskTable& desk;
    const OrderTexts& texts;
    const py::RecordText& input;  // how the caller's input reads in the log
    nb::object response;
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
            case From::input:
                add(f.source ? f.source : f.field);
                break;
            case From::change_terms:
                add(f.field);
                break;
            case From::open_close:
                add("homedesk");
                add("opencloseflag");
                break;
            case From::product_kind:
                for (const char* name : desk.product_fields) add(name);
                break;
            default:
                break;
        }
    }
    return names;
}

// The input lacks a field the operation reads (None, another kind of object):
// the field, else nothing.
std::optional<const char*> missing_field(nb::handle obj, const std::vector<const char*>& names) {
    for (const char* name : names)
        if (!PyObject_HasAttr(obj.ptr(), static_name(name).ptr())) return name;
    return std::nullopt;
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
                                const std::vector<const char*>& fields) {
    nb::handle self = call.self;
    if (equals_false(self.attr(static_name("_enabled")))) return call.refuse("MSG011");
    // Before the log and the budget: an input that cannot be an order costs nothing.
    if (auto missing = missing_field(obj, fields))
        return call.refuse_own((std::string("委託內容缺少欄位 ") + *missing).c_str());
    log(self, begin_line(call, obj));
    if (product) {
        nb::object allowed = name(call.desk, "Common")
                                 .attr(static_name("check_symbol"))(obj.attr(static_name("exchange")),
                                                                    obj.attr(static_name("symbol")));
        if (equals_false(allowed)) return call.refuse("MSG012", text("無此商品權限"));
    }
    if (!budget_allows(self)) return call.refuse("MSG012");
    nb::setattr(call.response, static_name("note"), obj.attr(static_name("note")));
    if (equals_false(self.attr(static_name("_streamlink")).attr(static_name("connected"))))
        return call.refuse("MSG014");
    account = self.attr(static_name("_usersettings"))
                  .attr(static_name("accounts"))
                  .attr(static_name("get"))(obj.attr(static_name("actno")));
    if (account.is_none()) return call.refuse("MSG005");
    if (equals_false(account.attr(static_name("alloworder")))) return call.refuse_own("不允許下單");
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
};

nb::object request_record(const DeskTable& desk, std::span<const RequestField> fields, const Sources& from) {
    nb::object record = name(desk, desk.wire).attr(static_name(desk.request))();
    for (const RequestField& f : fields) {
        const char* source = f.source ? f.source : f.field;
        nb::object value;
        switch (f.from) {
            case From::text:
                value = nb::str(f.source);
                break;
            case From::integer:
                value = nb::int_(0);
                break;
            case From::input:
                value = from.input.attr(static_name(source));
                break;
            case From::stored:
                value = from.stored.attr(static_name(source));
                break;
            case From::account:
                value = from.account.attr(static_name(source));
                break;
            case From::settings:
                value = from.settings.attr(static_name(source));
                break;
            case From::product_kind:
                value = desk.product_kind(desk, from.input);
                break;
            case From::open_close:
                value = equals_text(from.input.attr(static_name("homedesk")), "Y")
                            ? nb::str("2")
                            : nb::object(from.input.attr(static_name("opencloseflag")));
                break;
            case From::change_terms:
                value = (change_sets(from.change_type, f.field) ? from.input : from.stored)
                            .attr(static_name(f.field));
                break;
        }
        nb::setattr(record, static_name(f.field), value);
    }
    return record;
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
    nb::object mode = settings.attr(static_name("checkmode"));
    if (!equals_text(mode, "1") && !equals_text(mode, "2")) return std::nullopt;
    nb::setattr(record, static_name("id"),
                call.desk.sign_id ? nb::object(nb::str(call.desk.sign_id))
                                  : nb::object(settings.attr(static_name("signid"))));
    std::optional<std::string> refused;
    // Signing that raises is a refused order like a refused signature.
    auto failure = guard([&] {
        nb::object signed_text = name(call.desk, call.desk.wire).attr(static_name("convert_to_str"))(record);
        nb::setattr(record, static_name("oridata"), signed_text);
        nb::object result = name(call.desk, "Sign")().attr(static_name("sign"))(
            settings.attr(static_name("signid")), signed_text, settings.attr(static_name("ca_path")),
            settings.attr(static_name("ca_password")));
        if (nb::bool_(result.attr(static_name("isok")))) {
            nb::setattr(record, static_name("signdata"), result.attr(static_name("sign_data")));
            return;
        }
        refused = call.tag(" -sign error ") + safe_str(result.attr(static_name("errorcode"))) + " " +
                  safe_str(result.attr(static_name("errormsg")));
    });
    if (failure) {
        std::string kind = safe_str(failure->error.type().attr(static_name("__name__")));
        refused = call.tag(" -sign error ") + kind + " " +
                  masked(failure->text, settings.attr(static_name("ca_password")));
    }
    return refused;
}

// wire.order_send(record): directly while it is the package's own.
nb::object order_send(const DeskTable& desk, nb::handle wire, nb::handle record) {
    PyObject* sent = nullptr;
    if (py::OrderSendEntry direct = desk.shortcuts->order_send;
        direct && !py::call_python(direct(wire.ptr(), record.ptr(), &sent)))
        return nb::steal(sent);
    return wire.attr(static_name("order_send"))(record);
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
    nb::object wire = self.attr(static_name("_replylogic"));
    nb::object seq = nb::none();
    auto failure = guard([&] {
        nb::object sent = order_send(call.desk, wire, record);
        nb::tuple items = nb::tuple(sent);
        if (items.size() != 3) throw nb::value_error("order_send must return (seq, frame, plain frame)");
        seq = items[0];
        log(self, frame_line(call, seq, items[2]));
        send_frame(self, items[1]);
    });
    if (failure) {
        // The frame never left: the book takes back what the request marked.
        if (!seq.is_none()) wire.attr(static_name("_revert_send"))(seq);
        std::string text = call.tag(" -Exception ") + failure->text;
        if (!line_is_gone(failure->error)) return call.fail(text);
        // The line went down after the link check: the same answer as that check.
        log(self, text);
        return call.refuse("MSG014");
    }
    nb::setattr(call.response, static_name("issend"), nb::bool_(true));
    nb::setattr(call.response, static_name("seq"), seq);
    return call.response;
}

}  // namespace

void learn_input_fields(const DeskTable& desk) {
    desk.shortcuts->order_fields =
        desk.checks_product ? input_fields(desk, desk.new_order, {"actno", "note", "exchange", "symbol"})
                            : input_fields(desk, desk.new_order, {"actno", "note"});
    desk.shortcuts->change_fields =
        input_fields(desk, desk.change, {"actno", "note", "orderno", "replacetype"});
}

nb::object order(nb::handle self, const DeskTable& desk, nb::handle obj) {
    OrderCall call(self, desk, desk.order_texts, desk.shortcuts->order_input);
    nb::object account;
    if (auto refused = check(call, obj, account, desk.checks_product, desk.shortcuts->order_fields))
        return *refused;
    nb::object settings = self.attr(static_name("_usersettings"));
    nb::object record =
        request_record(desk, desk.new_order, {obj, nb::none(), account, settings, nb::none()});
    if (auto failure = sign(call, record, settings)) return call.fail(*failure);
    return send(call, record);
}

nb::object replace_order(nb::handle self, const DeskTable& desk, nb::handle obj) {
    OrderCall call(self, desk, desk.replace_texts, desk.shortcuts->change_input);
    nb::object account;
    if (auto refused = check(call, obj, account, false, desk.shortcuts->change_fields)) return *refused;
    nb::object stored = self.attr(static_name("_replylogic"))
                            .attr(static_name("_ordernoData"))
                            .attr(static_name("get"))(obj.attr(static_name("orderno")));
    if (stored.is_none()) return call.refuse_own("委託單不存在");
    nb::object change_type = obj.attr(static_name("replacetype"));
    if (!equals_text(change_type, "4") && !equals_text(change_type, "5") && !equals_text(change_type, "m"))
        return call.refuse_own("修改方式不正確");
    nb::object settings = self.attr(static_name("_usersettings"));
    nb::object record = request_record(desk, desk.change, {obj, stored, account, settings, change_type});
    if (auto failure = sign(call, record, settings)) return call.fail(*failure);
    return send(call, record);
}

}  // namespace velmora::engine::order_client
