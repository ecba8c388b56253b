#include "py/record_text.hpp"

#include <charconv>

#include "py/errors.hpp"
#include "py/interpreter_internals.hpp"
#include "py/text.hpp"

namespace velmora::py {

namespace {

PyObject* repr_name() { return static_name("__repr__").ptr(); }

// An ASCII text whose repr is the text in single quotes.
bool quotes_alone(std::string_view text) {
    for (char c : text)
        if (c < ' ' || c == 0x7f || c == '\'' || c == '\\') return false;
    return true;
}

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

bool append_plain_repr(std::string& out, PyObject* v) {
    if (PyUnicode_CheckExact(v)) {
        if (PyUnicode_IS_ASCII(v)) {
            std::string_view text((const char*)PyUnicode_DATA(v), std::size_t(PyUnicode_GET_LENGTH(v)));
            if (quotes_alone(text)) {
                out.push_back('\'');
                out.append(text);
                out.push_back('\'');
                return true;
            }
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
    if (PyLong_CheckExact(v)) {
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (!overflow) {
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
            return true;
        }
        nb::object repr = owned(PyObject_Repr(v));
        return append_utf8_of(out, repr.ptr());
    }
    if (PyFloat_CheckExact(v)) {
        char* repr = checked(PyOS_double_to_string(PyFloat_AS_DOUBLE(v), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr));
        out.append(repr);
        PyMem_Free(repr);
        return true;
    }
    return false;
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
    type_ = (PyTypeObject*)Py_NewRef(type.ptr());
    repr_ = Py_NewRef(repr);
    str_slot_ = t->tp_str;
}

bool RecordText::append(std::string& out, nb::handle obj) const {
    PyTypeObject* t = Py_TYPE(obj.ptr());
    if (!type_ || t != type_ || t->tp_str != str_slot_ || type_lookup(t, repr_name()) != repr_) return false;
    std::size_t before = out.size();
    // The generated repr names the instance's class by its qualified name now.
    nb::object qualname = owned(PyType_GetQualName(t));
    bool written = append_utf8_of(out, qualname.ptr());
    if (written) out.push_back('(');
    for (std::size_t i = 0; written && i < names_.size(); ++i) {
        PyObject* inline_value = fields_->get(obj.ptr(), i);
        nb::object value =
            inline_value ? nb::borrow(inline_value) : nb::steal(PyObject_GetAttr(obj.ptr(), names_[i]));
        if (!value.is_valid()) PyErr_Clear();  // str() raises it again
        out.append(prefixes_[i]);
        written = value.is_valid() && append_plain_repr(out, value.ptr());
    }
    if (!written) {
        out.resize(before);
        return false;
    }
    out.push_back(')');
    return true;
}

}  // namespace velmora::py
