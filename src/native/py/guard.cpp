#include "py/guard.hpp"

#include <exception>

#include "py/errors.hpp"

namespace velmora::py {

std::optional<std::string> utf8_escaped(nb::handle text) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) return std::string(data, size_t(size));
    PyErr_Clear();
    nb::object bytes = nb::steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
    if (!bytes.is_valid()) return std::nullopt;
    return std::string(PyBytes_AS_STRING(bytes.ptr()), size_t(PyBytes_GET_SIZE(bytes.ptr())));
}

std::string safe_str(nb::handle obj) {
    nb::object text = nb::steal(PyObject_Str(obj.ptr()));
    if (text.is_valid()) {
        if (auto utf8 = utf8_escaped(text)) return *utf8;
    }
    PyErr_Clear();
    return Py_TYPE(obj.ptr())->tp_name;
}

namespace detail {

Failure failure_from_current_exception() {
    try {
        throw;
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_Exception)) throw;
        nb::object error = nb::borrow(e.value());
        return {error, safe_str(error)};
    } catch (const std::exception&) {
        set_error_from_current_exception();
        nb::python_error translated;  // takes the error just set
        nb::object error = nb::borrow(translated.value());
        return {error, safe_str(error)};
    }
}

}  // namespace detail
}  // namespace velmora::py
