/*
 * Makes dataclass instances without running __init__ where storing the defaults is enough. learn
 * records the field defaults and the constructor, and make fills a blank instance from them as
 * long as SameConstructor finds the type unchanged. A class that was not learned, or has changed
 * since, is called in the normal way.
 */
#include "py/fresh_record.hpp"

#include <string>

#include "py/errors.hpp"
#include "py/text.hpp"

namespace velmora::py {

namespace {

PyObject* init_name() { return static_name("__init__").ptr(); }

bool immutable(PyObject* v) {
    // Exact checks matter because an instance of a subclass may carry mutable attributes, and one
    // default object is shared by the records made from it.
    return PyUnicode_CheckExact(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyBool_Check(v) ||
           v == Py_None;
}

}  // namespace

std::optional<std::vector<StoredField>> immutable_defaults(nb::handle type) {
    if (!PyType_Check(type.ptr())) return std::nullopt;
    nb::module_ dataclasses = import("dataclasses");
    if (!nb::bool_(dataclasses.attr("is_dataclass")(type)) || nb::hasattr(type, "__post_init__"))
        return std::nullopt;
    nb::object missing = dataclasses.attr("MISSING");
    std::vector<StoredField> fields;
    for (nb::handle f : dataclasses.attr("fields")(type)) {
        nb::object value = f.attr("default");
        // A field with a default_factory has MISSING here, as a required field does; one such
        // field rules out the whole class.
        if (value.is(missing) || !immutable(value.ptr()) || !nb::bool_(f.attr("init"))) return std::nullopt;
        fields.push_back({interned(nb::str(f.attr("name")).c_str()), value});
    }
    return fields;
}

void SameConstructor::learn(PyTypeObject* type) {
    PyObject* init = type_lookup(type, init_name());
    // The first type learned stays; a later call changes nothing.
    if (!init || type_) return;
    type_ = (PyTypeObject*)Py_NewRef(type);
    init_ = Py_NewRef(init);
    new_ = type->tp_new;
}

bool SameConstructor::still(PyTypeObject* type) const {
    return type_ && type == type_ && type->tp_new == new_ && type_lookup(type, init_name()) == init_;
}

void FreshRecord::learn(nb::handle type) {
    if (constructor_) return;
    auto fields = immutable_defaults(type);
    if (!fields) return;
    constructor_.learn((PyTypeObject*)type.ptr());
    if (!constructor_) return;
    std::vector<nb::str> names;
    for (StoredField& f : *fields) {
        names.push_back(f.name);
        // Names and defaults are appended together, so a default has the same place as its field.
        defaults_.push_back(f.value.release().ptr());
    }
    fields_ = new InlineStore(type, std::move(names));
}

nb::object FreshRecord::make(nb::handle type) const {
    auto* t = (PyTypeObject*)type.ptr();
    if (!constructor_.still(t)) return type();
    nb::object obj = blank_instance(t);
    fields_->set_all(obj, defaults_);
    return obj;
}

void FreshRecord::set(nb::handle record, PyObject* name, nb::handle value) const {
    // Before a successful learn there is no store, so the index is -1 and the value goes through
    // normal attribute setting, as does a name that is no field.
    if (int field = fields_ ? fields_->field_of(name) : -1; field >= 0)
        fields_->set(record, std::size_t(field), value);
    else
        status(PyObject_SetAttr(record.ptr(), name, value.ptr()));
}

}  // namespace velmora::py
