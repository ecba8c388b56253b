#include "py/text.hpp"

#include <cstring>
#include <unordered_map>

#include "core/ascii.hpp"
#include "core/form_encode.hpp"
#include "py/errors.hpp"

namespace velmora::py {

namespace {

std::string_view utf8_of_str(nb::handle text) {
    Py_ssize_t size;
    const char* data = checked(PyUnicode_AsUTF8AndSize(text.ptr(), &size));
    return {data, size_t(size)};
}

}  // namespace

nb::str text(std::string_view utf8) {
    // Quote fields are mostly ASCII: copied straight into a new str. One
    // character or none goes to the decoder, which hands out its shared ones.
    if (utf8.size() > 1 && is_ascii(utf8)) {
        PyObject* str = PyUnicode_New((Py_ssize_t)utf8.size(), 127);
        if (!str) throw nb::python_error();
        std::memcpy(PyUnicode_DATA(str), utf8.data(), utf8.size());
        return nb::steal<nb::str>(str);
    }
    return nb::borrow<nb::str>(owned(PyUnicode_DecodeUTF8(utf8.data(), (Py_ssize_t)utf8.size(), "strict")));
}

nb::str interned(const char* name) { return nb::borrow<nb::str>(owned(PyUnicode_InternFromString(name))); }

nb::handle static_name(const char* name) {
    static auto& names = *new std::unordered_map<const char*, PyObject*>;
    PyObject*& str = names[name];
    if (!str) {
        str = PyUnicode_InternFromString(name);
        if (!str) {
            names.erase(name);
            throw nb::python_error();
        }
    }
    return str;
}

std::string_view utf8_text(nb::handle text) {
    if (!PyUnicode_Check(text.ptr())) {
        py::raise_format(PyExc_TypeError, "expected str, got %.200s", Py_TYPE(text.ptr())->tp_name);
    }
    return utf8_of_str(text);
}

std::string_view encoded_text(nb::handle text) {
    if (!PyUnicode_Check(text.ptr())) {
        py::raise_format(PyExc_AttributeError, "'%.200s' object has no attribute 'encode'",
                         Py_TYPE(text.ptr())->tp_name);
    }
    return utf8_of_str(text);
}

nb::str url_quote(nb::handle value, std::string_view safe) {
    nb::str as_text = nb::str(value);
    return text(percent_encode(utf8_text(as_text), safe));
}

}  // namespace velmora::py
