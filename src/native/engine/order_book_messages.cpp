#include "engine/order_book_messages.hpp"

#include <memory>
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
    std::vector<nb::object> literal;  // by field; unset where a constant applies
    std::vector<PyObject*> constant;  // by field, interned; nullptr where a literal applies
    py::InlineStore fields;
};

}  // namespace

void define_request_record(nb::handle owner, const OrderBookVariant& variant) {
    nb::object cls = new_nested_class(owner, variant.request_name);
    nb::module_ ast = import("ast");
    auto defaults = std::make_shared<RequestDefaults>();
    std::vector<nb::str> names;
    for (std::size_t i = 0; i < variant.request_fields.size(); ++i) {
        const WireField& f = variant.request_fields[i];
        defaults->literal.push_back(f.literal ? ast.attr("literal_eval")(f.literal) : nb::object());
        defaults->constant.push_back(f.constant ? py::static_name(f.constant).ptr() : nullptr);
        names.push_back(nb::borrow<nb::str>(variant.request_keys[i]));
    }
    defaults->fields = py::InlineStore(cls, std::move(names));
    nb::object owner_ref = nb::borrow(owner);
    def_method(cls, "__init__", [defaults, owner_ref](nb::handle self) {
        const RequestDefaults& d = *defaults;
        Rec record(self, &d.fields);
        for (std::size_t i = 0; i < d.literal.size(); ++i) {
            PyObject* name = d.fields.name(i).ptr();
            if (d.constant[i])
                record.set(i, name, py::owned(PyObject_GetAttr(owner_ref.ptr(), d.constant[i])));
            else
                record.set(i, name, d.literal[i]);
        }
    });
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
