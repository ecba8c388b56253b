#include "py/arguments.hpp"

#include <string>
#include <vector>

#include "core/frame.hpp"

namespace velmora::py {

namespace {

std::string_view utf8_of_str(nb::handle text) {
    Py_ssize_t size;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!data) throw nb::python_error();
    return {data, size_t(size)};
}

}  // namespace

std::string_view utf8_text(nb::handle text) {
    if (!PyUnicode_Check(text.ptr())) {
        PyErr_Format(PyExc_TypeError, "expected str, got %.200s", Py_TYPE(text.ptr())->tp_name);
        throw nb::python_error();
    }
    return utf8_of_str(text);
}

std::string_view encoded_text(nb::handle text) {
    if (!PyUnicode_Check(text.ptr())) {
        PyErr_Format(PyExc_AttributeError, "'%.200s' object has no attribute 'encode'",
                     Py_TYPE(text.ptr())->tp_name);
        throw nb::python_error();
    }
    return utf8_of_str(text);
}

std::string_view bytes_argument(nb::handle value, const char* name) {
    PyObject* obj = value.ptr();
    if (PyBytes_Check(obj)) return {PyBytes_AS_STRING(obj), size_t(PyBytes_GET_SIZE(obj))};
    if (PyByteArray_Check(obj)) return {PyByteArray_AS_STRING(obj), size_t(PyByteArray_GET_SIZE(obj))};
    PyErr_Format(PyExc_TypeError, "%s must be bytes, not %.200s", name, Py_TYPE(obj)->tp_name);
    throw nb::python_error();
}

unsigned char byte_argument(nb::handle value, const char* name) {
    std::string_view bytes = bytes_argument(value, name);
    if (bytes.size() != 1) {
        PyErr_Format(PyExc_ValueError, "%s must be one byte, not %zu", name, bytes.size());
        throw nb::python_error();
    }
    return static_cast<unsigned char>(bytes[0]);
}

nb::bytes join_text_fields(std::span<const nb::handle> fields) {
    std::vector<std::string_view> texts;
    texts.reserve(fields.size());
    for (nb::handle field : fields) texts.push_back(encoded_text(field));
    std::string body;
    frame::append_joined(body, texts);
    return to_bytes(body);
}

}  // namespace velmora::py
