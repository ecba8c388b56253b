#include "py/record_text.hpp"

#include <string>

#include "py/errors.hpp"

namespace velmora::py {

namespace {

PyObject* repr_name() {
    static PyObject* const name = PyUnicode_InternFromString("__repr__");
    return name;
}

// Values whose repr is the interpreter's own and reads no other object.
bool plain_value(PyObject* v) {
    return PyUnicode_CheckExact(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyBool_Check(v) ||
           v == Py_None;
}

}  // namespace

void RecordText::learn(nb::handle type) {
    if (!PyType_Check(type.ptr()) || type_) return;
    auto* t = (PyTypeObject*)type.ptr();
    nb::object fields = nb::getattr(type, "__dataclass_fields__", nb::none());
    if (!PyDict_Check(fields.ptr()) || !(t->tp_flags & Py_TPFLAGS_HEAPTYPE)) return;
    PyObject* repr = _PyType_Lookup(t, repr_name());
    if (!repr) return;
    // The fields the generated repr shows, in their order.
    for (nb::handle f : import("dataclasses").attr("fields")(type)) {
        if (!nb::bool_(f.attr("repr"))) continue;
        nb::str name = nb::str(f.attr("name"));
        std::string prefix = names_.empty() ? "" : ", ";
        prefix += nb::cast<std::string>(name) + "=";
        names_.push_back(PyUnicode_InternFromString(nb::cast<std::string>(name).c_str()));
        prefixes_.push_back(nb::str(prefix.c_str()).release().ptr());
    }
    type_ = (PyTypeObject*)Py_NewRef(type.ptr());
    repr_ = Py_NewRef(repr);
    str_slot_ = t->tp_str;
}

void RecordText::append(std::vector<nb::object>& parts, nb::handle obj) const {
    std::size_t before = parts.size();
    if (append_built(parts, obj)) return;
    parts.resize(before);
    parts.push_back(nb::str(obj));
}

bool RecordText::append_built(std::vector<nb::object>& parts, nb::handle obj) const {
    PyTypeObject* t = Py_TYPE(obj.ptr());
    if (!type_ || t != type_ || t->tp_str != str_slot_ || _PyType_Lookup(t, repr_name()) != repr_) return false;
    static PyObject* const open = PyUnicode_InternFromString("(");
    static PyObject* const close = PyUnicode_InternFromString(")");
    // The generated repr names the instance's class by its qualified name now.
    parts.push_back(nb::borrow(((PyHeapTypeObject*)t)->ht_qualname));
    parts.push_back(nb::borrow(open));
    for (std::size_t i = 0; i < names_.size(); ++i) {
        PyObject* value = PyObject_GetAttr(obj.ptr(), names_[i]);
        if (!value) {
            PyErr_Clear();  // str() raises it again
            return false;
        }
        nb::object held = nb::steal(value);
        if (!plain_value(value)) return false;
        parts.push_back(nb::borrow(prefixes_[i]));
        parts.push_back(owned(PyObject_Repr(value)));
    }
    parts.push_back(nb::borrow(close));
    return true;
}

nb::str joined(const std::vector<nb::object>& parts) {
    nb::object list = owned(PyList_New(Py_ssize_t(parts.size())));
    for (std::size_t i = 0; i < parts.size(); ++i)
        PyList_SET_ITEM(list.ptr(), Py_ssize_t(i), parts[i].inc_ref().ptr());
    static PyObject* const empty = PyUnicode_InternFromString("");
    return nb::borrow<nb::str>(owned(PyUnicode_Join(empty, list.ptr())));
}

}  // namespace velmora::py
