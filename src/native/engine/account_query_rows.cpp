#include "engine/account_query_rows.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "py/errors.hpp"
#include "py/row_record.hpp"
#include "py/star_import.hpp"

namespace velmora::engine {

using py::Kind;
using py::RecordType;

namespace {

// Empty (after stripping) text, or null: a blank cell of the service.
bool blank(nb::handle value) {
    if (value.is_none()) return true;
    if (!PyUnicode_Check(value.ptr())) return false;
    if (!PyUnicode_CheckExact(value.ptr())) {  // a subclass strips as it defines
        nb::object stripped = value.attr("strip")();
        return PyUnicode_GET_LENGTH(stripped.ptr()) == 0;
    }
    // What str.strip() removes, read in place: most cells hold a number.
    const int kind = PyUnicode_KIND(value.ptr());
    const void* data = PyUnicode_DATA(value.ptr());
    for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(value.ptr()); i < n; ++i)
        if (!Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, i))) return false;
    return true;
}

[[noreturn]] void wrong_kind(const char* expected, nb::handle value) {
    py::raise_format(PyExc_TypeError, "expected %s, got %s", expected, Py_TYPE(value.ptr())->tp_name);
}

// The service writes some text cells (account numbers) as JSON numbers.
nb::object to_text(nb::handle value) {
    if (value.is_none()) return nb::str("");
    if (PyUnicode_Check(value.ptr())) return nb::borrow(value);
    if (PyBool_Check(value.ptr()) || !(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())))
        wrong_kind("text", value);
    return nb::str(value);
}

[[noreturn]] void not_integer(nb::handle value) {
    py::raise_format(PyExc_ValueError, "not an integer: %R", value.ptr());
}

// A whole number written as a decimal ("1.0", 1.0): `number` is its float,
// `given` what the service sent.
nb::object integral(nb::handle number, nb::handle given) {
    double x = PyFloat_AS_DOUBLE(number.ptr());
    if (std::isfinite(x) && x == std::trunc(x)) return py::owned(PyNumber_Long(number.ptr()));
    not_integer(given);
}

nb::object to_real(nb::handle value) {
    if (blank(value)) return nb::float_(0.0);
    if (PyBool_Check(value.ptr())) wrong_kind("a number", value);
    if (PyFloat_CheckExact(value.ptr())) return nb::borrow(value);
    if (PyLong_Check(value.ptr())) return py::owned(PyNumber_Float(value.ptr()));
    if (PyUnicode_Check(value.ptr())) return py::owned(PyFloat_FromString(value.ptr()));
    wrong_kind("a number", value);
}

nb::object to_integer(nb::handle value) {
    if (blank(value)) return nb::int_(0);
    if (PyBool_Check(value.ptr())) wrong_kind("an integer", value);
    if (PyLong_CheckExact(value.ptr())) return nb::borrow(value);
    if (PyUnicode_Check(value.ptr())) {
        if (PyObject* whole = PyLong_FromUnicodeObject(value.ptr(), 10)) return py::owned(whole);
        py::clear_error_of(PyExc_ValueError);
        PyObject* number = PyFloat_FromString(value.ptr());
        if (!number) {
            PyErr_Clear();
            not_integer(value);
        }
        return integral(py::owned(number), value);
    }
    if (PyFloat_Check(value.ptr())) return integral(value, value);
    wrong_kind("an integer", value);
}

nb::object convert(Kind kind, nb::handle value) {
    switch (kind) {
        case Kind::integer:
            return to_integer(value);
        case Kind::real:
            return to_real(value);
        default:
            return to_text(value);
    }
}

// A conversion error or a missing key names the record, the field and the
// key it was read from, keeping the exception's kind. What the row itself
// raises otherwise (a row that is no mapping) keeps the interpreter's text.
[[noreturn]] void rethrow_in_context(nb::python_error& error, const char* record, const char* field,
                                     nb::handle key) {
    bool missing = error.matches(PyExc_KeyError);
    if (!missing && !error.matches(PyExc_ValueError) && !error.matches(PyExc_TypeError)) throw;
    nb::object kind = nb::borrow(error.type());
    nb::str message =
        nb::str("{}.{} ({}): {}")
            .format(record, field, key, missing ? nb::str("回覆缺少此欄位") : nb::str(error.value()));
    py::raise_message(kind.ptr(), message);
}

struct TagTable {
    const py::ColumnLayout* layout;
    std::vector<nb::str> keys;  // "TAG<position>" of each column
};

}  // namespace

RecordType define_tag_record(nb::module_ m, const py::ColumnLayout& layout) {
    RecordType type = py::define_record(m, layout);
    // Kept for the life of the process, as the class that calls it is.
    auto* table = new TagTable{&layout, {}};
    for (size_t i = 0; i < layout.columns.size(); ++i)
        table->keys.push_back(nb::str(("TAG" + std::to_string(layout.columns[i].position(i))).c_str()));
    type.init(
        [type, table](nb::handle self, nb::handle row) {
            const py::ColumnLayout& s = *table->layout;
            for (size_t i = 0; i < s.columns.size(); ++i) {
                PyObject* value = PyObject_GetItem(row.ptr(), table->keys[i].ptr());
                if (!value) py::raise_unless(PyExc_KeyError);  // a missing key is reported with its field
                try {
                    type.set(self, i, convert(s.columns[i].kind, py::owned(value)));
                } catch (nb::python_error& error) {
                    rethrow_in_context(error, s.name, s.columns[i].name, table->keys[i]);
                }
            }
        },
        nb::arg("row").none());
    return type;
}

void define_account_records(nb::module_ m, std::span<const py::ColumnLayout> records,
                            std::span<const py::ResponseLayout> responses) {
    nb::module_ typing = py::import("typing");
    for (const char* name : {"List", "Optional"}) m.attr(name) = typing.attr(name);
    py::star_import(m, "velmora.core.common");
    m.attr("dataclass") = py::import("dataclasses").attr("dataclass");

    for (const py::ColumnLayout& layout : records) define_tag_record(m, layout);
    for (const py::ResponseLayout& r : responses) py::define_response(m, r);

    py::evaluate_annotations(m);
}

}  // namespace velmora::engine
