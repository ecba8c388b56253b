#include "py/fresh_record.hpp"

#include <string>

#include "py/errors.hpp"
#include "py/text.hpp"

namespace velmora::py {

namespace {

PyObject* init_name() { return static_name("__init__").ptr(); }

bool immutable(PyObject* v) {
    return PyUnicode_CheckExact(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyBool_Check(v) ||
           v == Py_None;
}

}  // namespace

void FreshRecord::learn(nb::handle type) {
    if (!PyType_Check(type.ptr()) || type_) return;
    nb::module_ dataclasses = import("dataclasses");
    if (!nb::bool_(dataclasses.attr("is_dataclass")(type))) return;
    nb::object missing = dataclasses.attr("MISSING");
    std::vector<nb::str> names;
    std::vector<PyObject*> defaults;
    for (nb::handle f : dataclasses.attr("fields")(type)) {
        nb::object value = f.attr("default");
        if (value.is(missing) || !immutable(value.ptr()) || !nb::bool_(f.attr("init"))) {
            for (PyObject* d : defaults) Py_DECREF(d);
            return;
        }
        names.push_back(interned(nb::str(f.attr("name")).c_str()));
        defaults.push_back(value.release().ptr());
    }
    auto* t = (PyTypeObject*)type.ptr();
    PyObject* init = type_lookup(t, init_name());
    if (!init) return;
    type_ = (PyTypeObject*)Py_NewRef(type.ptr());
    init_ = Py_NewRef(init);
    new_ = t->tp_new;
    defaults_ = std::move(defaults);
    fields_ = new InlineStore(type, std::move(names));
}

nb::object FreshRecord::make(nb::handle type) const {
    auto* t = (PyTypeObject*)type.ptr();
    if (!type_ || t != type_ || t->tp_new != new_ || type_lookup(t, init_name()) != init_) return type();
    nb::object obj = blank_instance(t);
    for (std::size_t i = 0; i < defaults_.size(); ++i) fields_->set(obj, i, defaults_[i]);
    return obj;
}

}  // namespace velmora::py
