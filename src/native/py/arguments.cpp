/*
 * Turns Python values into exact built-in kinds or refuses them by argument name. The own_
 * functions do the conversion and answer an unsuitable value with an invalid object instead of an
 * error, which leaves the decision to their callers. On top of them, the _as_given functions pass
 * such a value through unchanged for a later check, while text_argument and count_argument raise
 * at once. Refusals of a wrong kind take their wording from kind_refusal, so a login that returns
 * the text and a call that raises it say the same.
 */
#include "py/arguments.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "py/errors.hpp"

namespace velmora::py {

std::string_view bytes_argument(nb::handle value, const char* name) {
    PyObject* obj = value.ptr();
    // The size is passed along, so a zero byte inside the value does not end the view.
    if (PyBytes_Check(obj)) return {PyBytes_AS_STRING(obj), size_t(PyBytes_GET_SIZE(obj))};
    if (PyByteArray_Check(obj)) return {PyByteArray_AS_STRING(obj), size_t(PyByteArray_GET_SIZE(obj))};
    py::raise_format(PyExc_TypeError, "%s must be bytes, not %.200s", name, Py_TYPE(obj)->tp_name);
}

unsigned char byte_argument(nb::handle value, const char* name) {
    std::string_view bytes = bytes_argument(value, name);
    if (bytes.size() != 1) {
        py::raise_format(PyExc_ValueError, "%s must be one byte, not %zu", name, bytes.size());
    }
    // Plain char may be signed; the cast makes the byte 0xFF come out as 255 and not -1.
    return static_cast<unsigned char>(bytes[0]);
}

nb::bytes join_text_fields(std::span<const nb::handle> fields) {
    std::vector<std::string_view> texts;
    texts.reserve(fields.size());
    // The vector holds views and owns no text, so the field objects must stay alive until the body
    // is built.
    for (nb::handle field : fields) texts.push_back(encoded_text(field));
    std::string body;
    frame::append_joined(body, texts);
    return to_bytes(body);
}

}  // namespace velmora::py

namespace velmora::py {

std::string kind_refusal(const char* name, const char* kind) {
    // For "url" and "文字" this gives "值的型別不符: url 應為文字".
    return std::string("值的型別不符: ") + name + " 應為" + kind;
}

void refuse_kind(const char* name, const char* kind) {
    raise_message(PyExc_TypeError, text(kind_refusal(name, kind)));
}

nb::object own_text(nb::handle value) {
    PyObject* v = value.ptr();
    if (PyUnicode_CheckExact(v)) return nb::borrow(v);
    // A subclass's text copied by the interpreter, without its own methods.
    if (PyUnicode_Check(v)) return owned(PyUnicode_FromObject(v));
    // An invalid object is a null pointer, not None, so callers must test is_valid() before using
    // it.
    return nb::object();
}

namespace {

PyTypeObject* decimal_type() {
    // The reference is released into the static and never given back, so the type outlives every
    // use and no static destructor touches Python at exit.
    static PyTypeObject* type = (PyTypeObject*)nb::object(import("decimal").attr("Decimal")).release().ptr();
    return type;
}

// int(value) by int's own conversion, not a subclass's.
nb::object exact_int(PyObject* v) {
    if (PyLong_CheckExact(v)) return nb::borrow(v);
    // Calling int's slot directly passes by any __int__ of a subclass: an IntEnum member of value
    // 3 becomes the plain int 3.
    auto to_int = (unaryfunc)PyType_GetSlot(&PyLong_Type, Py_nb_int);
    return owned(to_int(v));
}

// The decimal's own methods (C code): whether it is finite, and as an int.
bool finite_decimal(PyObject* v) { return nb::cast<bool>(nb::handle(v).attr("is_finite")()); }

}  // namespace

nb::object own_number(nb::handle value) {
    PyObject* v = value.ptr();
    // This must come before the int test, since bool is a subclass of int and True would otherwise
    // pass as 1.
    if (PyBool_Check(v)) return nb::object();
    if (PyLong_Check(v)) return exact_int(v);
    if (PyFloat_Check(v)) {
        double d = PyFloat_AS_DOUBLE(v);
        if (!std::isfinite(d)) return nb::object();
        return PyFloat_CheckExact(v) ? nb::borrow(v) : owned(PyFloat_FromDouble(d));
    }
    if (PyObject_TypeCheck(v, decimal_type())) {
        if (!finite_decimal(v)) return nb::object();
        if (Py_TYPE(v) == decimal_type()) return nb::borrow(v);
        // A subclass is rebuilt from its text, because Decimal keeps every digit of a text
        // whatever the context's precision.
        return nb::handle((PyObject*)decimal_type())(nb::str(nb::handle(v).attr("to_eng_string")()));
    }
    return nb::object();
}

nb::object own_whole_number(nb::handle value) {
    nb::object number = own_number(value);
    if (!number.is_valid()) return number;
    PyObject* n = number.ptr();
    if (PyLong_CheckExact(n)) return number;
    if (PyFloat_CheckExact(n)) {
        double d = PyFloat_AS_DOUBLE(n);
        // 3.0 becomes 3 and 3.5 is turned down. own_number has already dropped infinities and NaN,
        // which PyLong_FromDouble could not convert.
        return d == std::floor(d) ? owned(PyLong_FromDouble(d)) : nb::object();
    }
    // Rounding and comparing finds a fraction: 2.00 rounds to an equal 2 and is taken, while 2.50
    // also rounds to 2, differs, and is turned down.
    nb::object whole = number.attr("to_integral_value")();  // a Decimal
    if (!whole.equal(number)) return nb::object();
    return owned(PyNumber_Long(whole.ptr()));
}

bool is_decimal_text(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    bool digits = false, point = false;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Without a digit the text fails, as "", "-" and "." do; "-.5" and "5." pass. A second point
    // or an exponent, as in "1.2.3" or "1e5", has already failed in the loop.
    return digits;
}

nb::object text_as_given(nb::handle value) {
    nb::object own = own_text(value);
    return own.is_valid() ? own : nb::borrow(value);
}

std::optional<std::string> wrong_text(std::span<const TextArgument> texts) {
    // Span order decides which argument is named: if userid and password are both wrong in a
    // login, the message names userid.
    for (const TextArgument& a : texts)
        if (!PyUnicode_Check(a.value.ptr())) return kind_refusal(a.name, "文字");
    return std::nullopt;
}

void check_texts(std::span<const TextArgument> texts) {
    if (auto refusal = wrong_text(texts)) raise_message(PyExc_TypeError, text(*refusal));
}

nb::object count_as_given(nb::handle value) {
    // A bool skips this branch and comes back from text_as_given as the same object.
    if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) return exact_int(value.ptr());
    return text_as_given(value);
}

nb::str text_argument(nb::handle value, const char* name) {
    nb::object own = own_text(value);
    if (!own.is_valid()) refuse_kind(name, "文字");
    return nb::borrow<nb::str>(own);
}

nb::int_ count_argument(nb::handle value, const char* name) {
    nb::object count;
    if (nb::object t = own_text(value); t.is_valid()) {
        std::string_view digits = utf8_text(t);
        // Only ASCII digits count, so "", "-5", "+5" and " 5" are refused, while "007" gives 7.
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
            count = owned(PyLong_FromString(std::string(digits).c_str(), nullptr, 10));
    } else if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
        count = exact_int(value.ptr());
    }
    // Validity is tested first because the comparison needs a real object. It catches a wrong kind
    // or an unreadable text; the comparison catches a negative int such as -1, and 0 passes.
    if (!count.is_valid() || PyObject_RichCompareBool(count.ptr(), nb::int_(0).ptr(), Py_LT) == 1)
        refuse_kind(name, "不小於 0 的整數");
    return nb::borrow<nb::int_>(count);
}

}  // namespace velmora::py
