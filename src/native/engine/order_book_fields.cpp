/*
 * Gets and sets the attributes of Python records through up to three routes: inline slots, the
 * instance dict, then ordinary attribute access. The constructor settles which routes a record
 * has, and the accessors for texts, markers and quantities all end in the get and set that follow
 * that choice. Values are fetched anew on each call.
 */
#include "engine/order_book_fields.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "py/errors.hpp"
#include "py/interpreter_internals.hpp"
#include "py/record_text.hpp"

namespace velmora::engine {

namespace {

// The instance dict of a plain record, or nullptr.
PyObject* plain_dict(PyObject* object) {
    if (!py::plain_attribute_access(Py_TYPE(object))) return nullptr;
    return py::instance_dict(object);
}

}  // namespace

// An invalid handle makes an empty Rec; the test keeps Py_TYPE from being applied to a null
// pointer. dict_ is a bare pointer that adds no reference of its own.
Rec::Rec(nb::handle object)
    : object_(nb::borrow(object)), dict_(object.is_valid() ? plain_dict(object.ptr()) : nullptr) {}

Rec::Rec(nb::handle object, const py::InlineStore* slots, Fresh fresh)
    : object_(nb::borrow(object)), unseen_(fresh == Fresh::unseen) {
    if (!object.is_valid()) return;
    if (slots && slots->holds(object.ptr())) slots_ = slots;
    // A record kept inline is not given a dict: making one costs more than its reads.
    if (!slots_ || !slots_->keeps_inline(object.ptr())) dict_ = plain_dict(object.ptr());
}

nb::object Rec::get(std::size_t field, PyObject* name) const {
    if (slots_) {
        if (PyObject* value = slots_->get(object_.ptr(), field)) return nb::borrow(value);
    }
    return get(name);
}

nb::object Rec::get(PyObject* name) const {
    if (slots_) {
        // A negative field means the slots lack this name; it is tested before the cast, which
        // would turn -1 into a huge index.
        int field = slots_->field_of(name);
        if (PyObject* value = field >= 0 ? slots_->get(object_.ptr(), std::size_t(field)) : nullptr)
            return nb::borrow(value);
    }
    if (PyObject* dict = dict_) {
        // A null here is either a missing key or an error, which checked_result tells apart; a
        // missing key goes on to PyObject_GetAttr, which also finds class attributes.
        if (PyObject* value = py::checked_result(PyDict_GetItemWithError(dict, name), nullptr))
            return nb::borrow(value);
    }
    return py::owned(PyObject_GetAttr(object_.ptr(), name));
}

void Rec::set(std::size_t field, PyObject* name, nb::handle value) const {
    // A record that has a dict is written there, unless nobody has seen it yet.
    if (slots_ && (unseen_ || !dict_)) {
        slots_->set(object_, field, value, unseen_);
        return;
    }
    set_by_name(name, value);
}

void Rec::set(PyObject* name, nb::handle value) const {
    if (int field = slots_ ? slots_->field_of(name) : -1; field >= 0) {
        set(std::size_t(field), name, value);
        return;
    }
    set_by_name(name, value);
}

void Rec::set_by_name(PyObject* name, nb::handle value) const {
    // Writing to the dict skips any __setattr__, hence dict_ is set only for classes that pass
    // plain_attribute_access.
    if (PyObject* dict = dict_) {
        py::status(PyDict_SetItem(dict, name, value.ptr()));
        return;
    }
    py::status(PyObject_SetAttr(object_.ptr(), name, value.ptr()));
}

void Rec::set(PyObject* name, std::string_view utf8) const { set(name, py::static_text(utf8)); }

void Rec::copy(PyObject* name, const Rec& from, PyObject* from_name) const {
    set(name, from.get(from_name ? from_name : name));
}

bool text_is(nb::handle value, std::string_view literal) {
    if (!PyUnicode_Check(value.ptr())) return false;
    Py_ssize_t size;
    // The UTF-8 bytes belong to the str object, so nothing is freed here; a text with a lone
    // surrogate has no such form and raises instead of comparing unequal.
    const char* data = py::checked(PyUnicode_AsUTF8AndSize(value.ptr(), &size));
    return std::string_view(data, size_t(size)) == literal;
}

nb::object stripped(nb::handle text) {
    if (PyUnicode_Check(text.ptr())) {
        Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
        // Empty texts leave first, since there is no character 0 or n - 1 to read. A text with no
        // outer whitespace is returned as the same object; " A" goes on to strip().
        if (n == 0) return nb::borrow(text);
        Py_UCS4 first = PyUnicode_READ_CHAR(text.ptr(), 0), last = PyUnicode_READ_CHAR(text.ptr(), n - 1);
        if (!Py_UNICODE_ISSPACE(first) && !Py_UNICODE_ISSPACE(last)) return nb::borrow(text);
    }
    return text.attr("strip")();
}

bool is_empty_text(nb::handle value) {
    return PyUnicode_Check(value.ptr()) && PyUnicode_GET_LENGTH(value.ptr()) == 0;
}

bool Rec::is(PyObject* name, std::string_view literal) const { return text_is(get(name), literal); }

bool Rec::contains(PyObject* name, char marker) const {
    nb::object value = get(name);
    // ASCII texts hold one byte per character, so their buffer can be searched directly; other
    // values use Python's `in`, which for a list looks for an equal element, not a substring.
    if (PyUnicode_Check(value.ptr()) && PyUnicode_IS_ASCII(value.ptr())) {
        std::string_view text((const char*)PyUnicode_DATA(value.ptr()),
                              size_t(PyUnicode_GET_LENGTH(value.ptr())));
        return text.find(marker) != std::string_view::npos;
    }
    nb::object needle = nb::steal(PyUnicode_FromStringAndSize(&marker, 1));
    int found = py::status(PySequence_Contains(value.ptr(), needle.ptr()));
    return found == 1;
}

void Rec::append(PyObject* name, std::string_view markers) const {
    nb::object value = get(name);
    set(name,
        py::owned(PyUnicode_Check(value.ptr()) ? PyUnicode_Concat(value.ptr(), py::static_text(markers).ptr())
                                               : PyNumber_Add(value.ptr(), py::static_text(markers).ptr())));
}

long long Rec::quantity(PyObject* name) const {
    nb::object value = get(name);
    PyObject* v = value.ptr();
    if (PyLong_Check(v)) return py::checked_result(PyLong_AsLongLong(v), -1LL);
    if (PyFloat_Check(v)) {
        double d = PyFloat_AS_DOUBLE(v);
        // 3.0 gives 3, while 3.5, NaN and infinity end in the TypeError. The 9.0e18 bound stays
        // under 2^63 (about 9.22e18), past which the cast is undefined.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18) return (long long)d;
    }
    py::raise_format(PyExc_TypeError, "order quantity '%U' must be an integer, not %.200s", name,
                     Py_TYPE(v)->tp_name);
}

void Rec::set_quantity(PyObject* name, long long value) const {
    set(name, nb::steal(PyLong_FromLongLong(value)));
}

namespace {

// Most fields are empty or one letter: those are written without a call.
void append_ascii(std::string& out, const char* text, std::size_t size) {
    if (size == 1)
        out.push_back(*text);
    else if (size)
        out.append(text, size);
}

}  // namespace

// Adds to `out` without clearing it, so a caller can build a line from several values: "B", None
// and 5 append "B5" with none_as_empty, "BNone5" without.
void append_text_form(std::string& out, nb::handle value, bool none_as_empty) {
    PyObject* v = value.ptr();
    if (PyUnicode_Check(v)) {
        if (PyUnicode_IS_COMPACT_ASCII(v))
            append_ascii(out, static_cast<const char*>(PyUnicode_DATA(v)),
                         std::size_t(PyUnicode_GET_LENGTH(v)));
        else
            out.append(py::utf8_text(value));
    } else if (v == Py_None) {
        if (!none_as_empty) out.append("None");
    } else if (!py::append_number_text(out, v)) {
        out.append(py::utf8_text(nb::str(value)));
    }
}

}  // namespace velmora::engine
