// Helpers every client shares: product kinds and permissions, number parsing
// of received fields, and the order-service frame transform. Client modules
// take every public name of this module, `os` and `queue` included.
#include "core/numbers.hpp"
#include "core/product_kind.hpp"
#include "core/transform.hpp"
#include "py/arguments.hpp"
#include "py/errors.hpp"
#include "py/leak_report.hpp"
#include "py/operation.hpp"
#include "py/text.hpp"

namespace py = velmora::py;

namespace {

// `text.strip()` for text the ASCII fast path does not take; the caller then
// applies float() or int() to it, so every error is the interpreter's own.
nb::object stripped_by_interpreter(nb::handle text) { return text.attr("strip")(); }

nb::object parse_float(nb::handle text) {
    std::string_view utf8 = py::utf8_text(text);
    if (PyUnicode_IS_ASCII(text.ptr())) {
        std::string_view stripped = velmora::strip_ascii(utf8);
        if (stripped.empty()) return nb::float_(0.0);
        if (auto value = velmora::parse_float_text(stripped)) return nb::float_(*value);
    }
    nb::object stripped = stripped_by_interpreter(text);
    if (PyUnicode_GET_LENGTH(stripped.ptr()) == 0) return nb::float_(0.0);
    return py::owned(PyFloat_FromString(stripped.ptr()));
}

nb::object parse_number(nb::handle text) {
    std::string_view utf8 = py::utf8_text(text);
    if (PyUnicode_IS_ASCII(text.ptr())) {
        std::string_view stripped = velmora::strip_ascii(utf8);
        if (stripped.empty()) return nb::int_(0);
        if (auto number = velmora::parse_integer_text(stripped)) {
            if (number->value) return nb::steal(PyLong_FromLongLong(*number->value));
            // May fail: the interpreter's digit limit.
            return py::owned(PyLong_FromString(number->digits.c_str(), nullptr, 10));
        }
    }
    nb::object stripped = stripped_by_interpreter(text);
    if (PyUnicode_GET_LENGTH(stripped.ptr()) == 0) return nb::int_(0);
    return py::owned(PyLong_FromUnicodeObject(stripped.ptr(), 10));
}

nb::str get_productkind(nb::handle productid) {
    char kind = velmora::product_kind(py::utf8_text(productid));
    return nb::str(&kind, 1);
}

// The foreign catalogue decides once it is loaded; until then (module not
// built or table empty) every product is allowed.
nb::object check_symbol(nb::handle exchange, nb::handle symbol) {
    // Asked on every foreign order: the module once imported is taken from sys.modules.
    static const char* const kCatalogue = "velmora.product.farproduct";
    nb::object catalogue;
    try {
        // Not imported yet: nullptr without an error.
        catalogue =
            nb::steal(py::checked_result(PyImport_GetModule(py::static_name(kCatalogue).ptr()), nullptr));
        // None there makes the import fail, as it would have.
        if (!catalogue.is_valid() || catalogue.is_none()) catalogue = py::import(kCatalogue);
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        return nb::none();
    }
    nb::object table = catalogue.attr(py::static_name("FarProducts")).attr(py::static_name("FarProducts"));
    if (!nb::bool_(table)) return nb::none();
    nb::object key = exchange + nb::str("|") + symbol;
    int found = py::status(PySequence_Contains(table.ptr(), key.ptr()));
    return nb::bool_(found == 1);
}

using Rotation = void (*)(std::span<unsigned char>, std::size_t) noexcept;

nb::bytes transformed(Py_ssize_t header_length, nb::bytes frame, Rotation rotate) {
    if (header_length < 0) throw nb::value_error("header_length must not be negative");
    nb::bytes out = py::owned<nb::bytes>(PyBytes_FromStringAndSize(frame.c_str(), Py_ssize_t(frame.size())));
    auto* data = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(out.ptr()));
    rotate({data, frame.size()}, size_t(header_length));
    return out;
}

}  // namespace

NB_MODULE(common, m) {
    velmora::py::quiet_leak_report_of_parked_threads();
    m.attr("os") = py::import("os");
    m.attr("queue") = py::import("queue");
    // The leading field of the domestic X-product request bodies.
    m.attr("function") = "X";

    nb::object common = py::new_class(m, "Common", "Shared helpers, called on the class.");
    py::def_static_method(common, "get_productkind", &get_productkind, nb::arg("productid"));
    py::def_static_method(common, "parse_float", &parse_float, nb::arg("text"));
    py::def_static_method(common, "parse_number", &parse_number, nb::arg("text"));
    py::def_static_method(common, "check_symbol", &check_symbol, nb::arg("exchange"), nb::arg("symbol"));
    py::def_static_method(
        common, "bit_array_to_shift_left",
        [](Py_ssize_t header_length, nb::bytes frame) {
            return transformed(header_length, frame, velmora::rotate_body_left);
        },
        nb::arg("header_length"), nb::arg("frame"));
    py::def_static_method(
        common, "bit_array_to_shift_right",
        [](Py_ssize_t header_length, nb::bytes frame) {
            return transformed(header_length, frame, velmora::rotate_body_right);
        },
        nb::arg("header_length"), nb::arg("frame"));
}
