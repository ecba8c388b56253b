#include "py/guard.hpp"

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <typeinfo>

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
namespace {

PyObject* python_type_of(const nb::builtin_exception& e) {
    switch (e.type()) {
        case nb::exception_type::stop_iteration:
            return PyExc_StopIteration;
        case nb::exception_type::index_error:
            return PyExc_IndexError;
        case nb::exception_type::key_error:
            return PyExc_KeyError;
        case nb::exception_type::value_error:
            return PyExc_ValueError;
        case nb::exception_type::type_error:
            return PyExc_TypeError;
        case nb::exception_type::buffer_error:
            return PyExc_BufferError;
        case nb::exception_type::import_error:
            return PyExc_ImportError;
        case nb::exception_type::attribute_error:
            return PyExc_AttributeError;
        default:
            return PyExc_RuntimeError;
    }
}

// The message of a C++ exception may be any bytes (a path, an OS text):
// undecodable bytes are replaced so that the failure always has an error.
Failure make_failure(PyObject* type, const char* message) {
    nb::object text = py::owned(PyUnicode_DecodeUTF8(message, Py_ssize_t(std::strlen(message)), "replace"));
    nb::object error = py::owned(PyObject_CallOneArg(type, text.ptr()));
    return {error, safe_str(error)};
}

}  // namespace

Failure failure_from_current_exception() {
    try {
        throw;
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_Exception)) throw;
        nb::object error = nb::borrow(e.value());
        return {error, safe_str(error)};
    } catch (const nb::builtin_exception& e) {
        return make_failure(python_type_of(e), e.what());
    } catch (const std::bad_cast&) {  // its what() is a C++ type name, no text for a user
        return make_failure(PyExc_TypeError, "值的型別不符");
    } catch (const std::bad_alloc&) {
        return make_failure(PyExc_MemoryError, "out of memory");
    } catch (const std::out_of_range& e) {
        return make_failure(PyExc_IndexError, e.what());
    } catch (const std::overflow_error& e) {
        return make_failure(PyExc_OverflowError, e.what());
    } catch (const std::invalid_argument& e) {
        return make_failure(PyExc_ValueError, e.what());
    } catch (const std::length_error& e) {
        return make_failure(PyExc_ValueError, e.what());
    } catch (const std::domain_error& e) {
        return make_failure(PyExc_ValueError, e.what());
    } catch (const std::range_error& e) {
        return make_failure(PyExc_ValueError, e.what());
    } catch (const std::exception& e) {
        return make_failure(PyExc_RuntimeError, e.what());
    }
}

}  // namespace detail
}  // namespace velmora::py
