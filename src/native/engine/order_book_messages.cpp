#include "engine/order_book_messages.hpp"

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/order_book_variant.hpp"
#include "py/errors.hpp"
#include "py/interpreter_internals.hpp"
#include "py/operation.hpp"

namespace velmora::engine {

using py::def_method;
using py::import;
using py::Kind;
using py::new_nested_class;

namespace {

// The request record's initial values: a literal, or a constant of the
// owning class read when the record is made (it may be replaced).
struct RequestDefaults {
    static constexpr std::size_t kMaxFields = 64, kMaxConstants = 8;

    std::vector<nb::object> literal;  // by field; unset where a constant applies
    std::vector<PyObject*> constant;  // by field, interned; nullptr where a literal applies
    py::InlineStore fields;
    // Records with more fields than the class keeps inline end with a dict
    // of every field in order: a new one starts from a copy of this one (the
    // literals, None where a constant goes), which costs less than a store per
    // field. Learnt from the first such record.
    nb::object wide_start;

    // A new record of the class (its constructor as defined), as cls() makes it.
    nb::object make(PyTypeObject* type, nb::handle owner) {
        if (!wide_start.is_valid()) {
            nb::object made = py::blank_instance(type);
            init(made, owner);
            return made;
        }
        nb::object made = py::instance_with_dict(type, py::owned(PyDict_Copy(wide_start.ptr())));
        set_constants(made, owner);
        return made;
    }

    void init(nb::handle self, nb::handle owner) {
        // Only the constructor's own reference: a record nobody has seen, so
        // nothing a dict copy would drop.
        bool fresh = Py_REFCNT(self.ptr()) == 1 && fields.holds(self.ptr());
        if (fresh && wide_start.is_valid()) {
            nb::object dict = py::owned(PyDict_Copy(wide_start.ptr()));
            py::status(PyObject_GenericSetDict(self.ptr(), dict.ptr(), nullptr));
            set_constants(self, owner);
            return;
        }
        std::array<PyObject*, kMaxFields> start;
        std::array<nb::object, kMaxConstants> read;  // the constants, held while stored
        for (std::size_t i = 0, c = 0; i < literal.size(); ++i) {
            if (!constant[i]) {
                start[i] = literal[i].ptr();
                continue;
            }
            read[c] = py::owned(PyObject_GetAttr(owner.ptr(), constant[i]));
            start[i] = read[c++].ptr();
        }
        std::span<PyObject* const> values(start.data(), literal.size());
        if (fresh) {
            fields.set_all(self, values);
        } else {
            Rec record(self, &fields);
            for (std::size_t i = 0; i < values.size(); ++i) record.set(i, fields.name(i).ptr(), values[i]);
        }
        if (fresh && !fields.keeps_inline(self.ptr()) && py::InlineStore::enabled()) {
            nb::dict start;
            for (std::size_t i = 0; i < literal.size(); ++i)
                start[fields.name(i)] = constant[i] ? nb::none() : literal[i];
            wide_start = std::move(start);
        }
    }

private:
    // The fields a constant of the owner starts, in a record just given a copy of wide_start.
    void set_constants(nb::handle self, nb::handle owner) {
        Rec record(self, &fields, Rec::Fresh::unseen);
        for (std::size_t i = 0; i < constant.size(); ++i)
            if (constant[i])
                record.set(i, fields.name(i).ptr(), py::owned(PyObject_GetAttr(owner.ptr(), constant[i])));
    }
};

// The module's request class (one per module), kept for the process.
struct OwnRequests {
    RequestDefaults* defaults = nullptr;
    PyObject* owner = nullptr;
    py::SameConstructor constructor;
} own_requests;

}  // namespace

void define_request_record(nb::handle owner, const OrderBookVariant& variant) {
    nb::object cls = new_nested_class(owner, variant.fixed.request_name);
    nb::module_ ast = import("ast");
    auto defaults = std::make_shared<RequestDefaults>();
    std::size_t constants = 0;
    for (const WireField& f : variant.fixed.request_fields) constants += f.constant != nullptr;
    if (variant.fixed.request_fields.size() > RequestDefaults::kMaxFields ||
        constants > RequestDefaults::kMaxConstants)
        throw std::logic_error("request record too wide");
    std::vector<nb::str> names;
    for (std::size_t i = 0; i < variant.fixed.request_fields.size(); ++i) {
        const WireField& f = variant.fixed.request_fields[i];
        defaults->literal.push_back(f.literal ? ast.attr("literal_eval")(f.literal) : nb::object());
        defaults->constant.push_back(f.constant ? py::static_name(f.constant).ptr() : nullptr);
        names.push_back(nb::borrow<nb::str>(variant.learnt.request_keys[i]));
    }
    defaults->fields = py::InlineStore(cls, std::move(names));
    nb::object owner_ref = nb::borrow(owner);
    def_method(cls, "__init__", [defaults, owner_ref](nb::handle self) { defaults->init(self, owner_ref); });
    own_requests.defaults =
        (new std::shared_ptr<RequestDefaults>(defaults))->get();  // outlives the class's __init__
    own_requests.owner = owner_ref.release().ptr();
    own_requests.constructor.learn((PyTypeObject*)cls.ptr());
}

nb::object new_request_record(nb::handle cls) {
    auto* type = (PyTypeObject*)cls.ptr();
    if (!own_requests.constructor.still(type)) return nb::object();
    return own_requests.defaults->make(type, own_requests.owner);
}

namespace {

[[noreturn]] void refuse_data(nb::handle data) {
    py::raise_format(PyExc_TypeError, "Argument 'data' has incorrect type (expected list, got %.200s)",
                     Py_TYPE(data.ptr())->tp_name);
}

// How a message field is read, worked out once from its column.
struct BodySlot {
    enum class How : unsigned char { as_sent, stripped, real, integer } how;
    Py_ssize_t position;
    PyObject* name;  // interned, kept for the process
};

BodySlot slot_of(const py::Column& c, std::size_t place) {
    using How = BodySlot::How;
    How how = c.read == py::Read::stripped  ? How::stripped
              : c.read == py::Read::as_sent ? How::as_sent
              : c.kind == Kind::real        ? How::real
              : c.kind == Kind::integer     ? How::integer
                                            : How::as_sent;  // texts and lists as sent
    return {how, Py_ssize_t(c.position(place)), py::static_name(c.name).ptr()};
}

}  // namespace

void define_body_record(nb::handle owner, const py::ColumnLayout& record, const OrderBookVariant& variant) {
    nb::object cls = new_nested_class(owner, record.name, record.doc);
    std::vector<BodySlot> slots;
    for (std::size_t i = 0; i < record.columns.size(); ++i) slots.push_back(slot_of(record.columns[i], i));
    def_method(
        cls, "__init__",
        [&variant, slots](nb::handle self, nb::handle data) {
            if (Py_TYPE(data.ptr()) != &PyList_Type) refuse_data(data);
            nb::object common;
            for (const BodySlot& slot : slots) {
                if (slot.position >= PyList_GET_SIZE(data.ptr()))
                    py::raise_message(PyExc_IndexError, "list index out of range");
                nb::handle item = PyList_GET_ITEM(data.ptr(), slot.position);
                nb::object value;
                switch (slot.how) {
                    case BodySlot::How::as_sent:
                        value = nb::borrow(item);
                        break;
                    case BodySlot::How::stripped:
                        value = stripped(item);
                        break;
                    case BodySlot::How::real:
                    case BodySlot::How::integer:
                        if (!common.is_valid()) common = global(variant, field<"Common">());
                        value = common.attr(slot.how == BodySlot::How::real ? "parse_float"
                                                                            : "parse_number")(item);
                        break;
                }
                py::status(PyObject_SetAttr(self.ptr(), slot.name, value.ptr()));
            }
        },
        nb::arg("data").none());
}

}  // namespace velmora::engine
