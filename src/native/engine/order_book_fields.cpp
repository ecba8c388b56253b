#include "engine/order_book_fields.hpp"

#include <cmath>
#include <string>
#include <unordered_map>

namespace velmora::py {

PyObject* intern_for_life(const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (!name) throw nb::python_error();
    return name;
}

nb::object Rec::get(PyObject* name) const {
    PyObject* value = PyObject_GetAttr(object_.ptr(), name);
    if (!value) throw nb::python_error();
    return nb::steal(value);
}

void Rec::set(PyObject* name, nb::handle value) const {
    if (PyObject_SetAttr(object_.ptr(), name, value.ptr()) != 0) throw nb::python_error();
}

void Rec::set(PyObject* name, std::string_view utf8) const { set(name, constant_text(utf8)); }

void Rec::copy(PyObject* name, const Rec& from, PyObject* from_name) const {
    set(name, from.get(from_name ? from_name : name));
}

namespace {

bool str_equals(PyObject* value, std::string_view literal) {
    if (!PyUnicode_Check(value)) return false;
    Py_ssize_t size;
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (!data) throw nb::python_error();
    return std::string_view(data, size_t(size)) == literal;
}

}  // namespace

bool Rec::is(PyObject* name, std::string_view literal) const { return str_equals(get(name).ptr(), literal); }

bool Rec::is_empty_text(PyObject* name) const {
    nb::object value = get(name);
    return PyUnicode_Check(value.ptr()) && PyUnicode_GET_LENGTH(value.ptr()) == 0;
}

bool Rec::contains(PyObject* name, char marker) const {
    nb::object value = get(name);
    nb::object needle = nb::steal(PyUnicode_FromStringAndSize(&marker, 1));
    int found = PySequence_Contains(value.ptr(), needle.ptr());
    if (found < 0) throw nb::python_error();
    return found == 1;
}

void Rec::append(PyObject* name, std::string_view markers) const {
    nb::object value = get(name);
    PyObject* joined = PyNumber_Add(value.ptr(), constant_text(markers).ptr());
    if (!joined) throw nb::python_error();
    set(name, nb::steal(joined));
}

long long Rec::quantity(PyObject* name) const {
    nb::object value = get(name);
    PyObject* v = value.ptr();
    if (PyLong_Check(v)) {
        long long n = PyLong_AsLongLong(v);
        if (n == -1 && PyErr_Occurred()) throw nb::python_error();
        return n;
    }
    if (PyFloat_Check(v)) {
        double d = PyFloat_AS_DOUBLE(v);
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18) return (long long)d;
    }
    PyErr_Format(PyExc_TypeError, "order quantity '%U' must be an integer, not %.200s", name,
                 Py_TYPE(v)->tp_name);
    throw nb::python_error();
}

void Rec::set_quantity(PyObject* name, long long value) const {
    set(name, nb::steal(PyLong_FromLongLong(value)));
}

nb::handle constant_text(std::string_view text) {
    // Only ever used with the GIL held; the map and its strings live for the process.
    static auto& table = *new std::unordered_map<std::string, PyObject*>;
    auto found = table.find(std::string(text));
    if (found != table.end()) return found->second;
    PyObject* value = PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "strict");
    if (!value) throw nb::python_error();
    PyUnicode_InternInPlace(&value);
    table.emplace(std::string(text), value);
    return value;
}

}  // namespace velmora::py
