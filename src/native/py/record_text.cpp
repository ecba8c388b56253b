#include "py/record_text.hpp"

#include <charconv>

#include "core/byte_literal.hpp"
#include "core/float_repr.hpp"
#include "py/errors.hpp"
#include "py/interpreter_internals.hpp"
#include "py/text.hpp"

namespace velmora::py {

namespace {

PyObject* repr_name() { return static_name("__repr__").ptr(); }

bool append_utf8_of(std::string& out, PyObject* text) {
    Py_ssize_t size;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (!data) {
        PyErr_Clear();
        return false;
    }
    out.append(data, std::size_t(size));
    return true;
}

}  // namespace

bool append_number_text(std::string& out, PyObject* v) {
    if (PyLong_CheckExact(v)) {
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow) {
            nb::object text = owned(PyObject_Str(v));
            out.append(utf8_text(text));
        } else {
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
        }
        return true;
    }
    if (PyFloat_CheckExact(v)) {
        append_float_repr(out, PyFloat_AS_DOUBLE(v));
        return true;
    }
    return false;
}

bool append_plain_repr(std::string& out, PyObject* v) {
    if (PyUnicode_CheckExact(v)) {
        if (PyUnicode_IS_COMPACT_ASCII(v)) {
            append_ascii_repr(out, {(const char*)PyUnicode_DATA(v), std::size_t(PyUnicode_GET_LENGTH(v))});
            return true;
        }
        nb::object repr = owned(PyObject_Repr(v));
        return append_utf8_of(out, repr.ptr());
    }
    if (PyBool_Check(v)) {
        out.append(v == Py_True ? "True" : "False");
        return true;
    }
    if (v == Py_None) {
        out.append("None");
        return true;
    }
    return append_number_text(out, v);
}

void RecordText::learn(nb::handle type) {
    if (!PyType_Check(type.ptr()) || type_) return;
    auto* t = (PyTypeObject*)type.ptr();
    nb::object fields = nb::getattr(type, "__dataclass_fields__", nb::none());
    if (!PyDict_Check(fields.ptr()) || !(t->tp_flags & Py_TPFLAGS_HEAPTYPE)) return;
    PyObject* repr = type_lookup(t, repr_name());
    if (!repr) return;
    // The fields the generated repr shows, in their order.
    for (nb::handle f : import("dataclasses").attr("fields")(type)) {
        if (!nb::bool_(f.attr("repr"))) continue;
        std::string name = nb::str(f.attr("name")).c_str();
        prefixes_.push_back((names_.empty() ? "" : ", ") + name + "=");
        names_.push_back(interned(name.c_str()).release().ptr());
    }
    std::vector<nb::str> names;
    for (PyObject* name : names_) names.push_back(nb::borrow<nb::str>(name));
    fields_ = new InlineStore(type, std::move(names));
    fixed_size_ = 2;
    for (const std::string& prefix : prefixes_) fixed_size_ += prefix.size();
    type_ = (PyTypeObject*)Py_NewRef(type.ptr());
    repr_ = Py_NewRef(repr);
    str_slot_ = t->tp_str;
}

std::string_view RecordText::qualified_name(PyTypeObject* type) const {
    nb::object name = owned(PyType_GetQualName(type));
    if (name.ptr() != qualname_) {
        Py_ssize_t size;
        const char* data = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
        if (!data) {
            PyErr_Clear();
            return {};
        }
        qualname_text_.assign(data, std::size_t(size));
        Py_XSETREF(qualname_, name.release().ptr());
    }
    return qualname_text_;
}

bool RecordText::append(std::string& out, nb::handle obj) const {
    PyTypeObject* t = Py_TYPE(obj.ptr());
    if (!type_ || t != type_ || t->tp_str != str_slot_ || type_lookup(t, repr_name()) != repr_) return false;
    // The generated repr names the instance's class by its qualified name now.
    std::string_view qualname = qualified_name(t);
    if (qualname.empty()) return false;
    const std::size_t before = out.size();
    out.reserve(before + qualname.size() + fixed_size_ + kValueSize * names_.size());
    out.append(qualname);
    out.push_back('(');
    for (std::size_t i = 0; i < names_.size(); ++i) {
        out.append(prefixes_[i]);
        PyObject* value = fields_->get(obj.ptr(), i);
        bool written;
        if (value) {
            written = append_plain_repr(out, value);
        } else {
            nb::object read = nb::steal(PyObject_GetAttr(obj.ptr(), names_[i]));
            if (!read.is_valid()) PyErr_Clear();  // str() raises it again
            written = read.is_valid() && append_plain_repr(out, read.ptr());
        }
        if (!written) {
            out.resize(before);
            return false;
        }
    }
    out.push_back(')');
    return true;
}

}  // namespace velmora::py
