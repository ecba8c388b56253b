// Direct entries from pytest: a C++ error thrown through an entry and through
// a guard, and the order books' published order_send entry called as a desk
// calls it.
#include <nanobind/stl/string.h>

#include <new>
#include <stdexcept>
#include <string>

#include "py/direct_call.hpp"
#include "py/guard.hpp"

namespace py = velmora::py;

namespace {

[[noreturn]] void throw_kind(const std::string& kind) {
    if (kind == "nb::value_error") throw nb::value_error("refused");
    if (kind == "nb::key_error") throw nb::key_error("refused");
    if (kind == "std::invalid_argument") throw std::invalid_argument("refused");
    if (kind == "std::out_of_range") throw std::out_of_range("refused");
    if (kind == "std::overflow_error") throw std::overflow_error("refused");
    if (kind == "std::bad_alloc") throw std::bad_alloc();
    if (kind == "std::runtime_error") throw std::runtime_error("refused \xff");
    if (kind == "python") py::raise_message(PyExc_LookupError, "refused");
    throw std::logic_error("refused");
}

}  // namespace

NB_MODULE(_entrytest, m) {
    m.def("through_entry",
          [](const std::string& kind) { py::call_python(py::run_entry([&] { throw_kind(kind); })); });
    m.def("through_guard", [](const std::string& kind) {
        if (auto failure = py::guard([&] { throw_kind(kind); })) py::raise(failure->error);
    });
    // What `module`'s published order_send entry does with (wire, request):
    // its result, or None when it leaves the call to Python.
    m.def("order_send_directly", [](const char* module, nb::handle wire, nb::handle request) -> nb::object {
        auto entry = reinterpret_cast<py::OrderSendEntry>(py::published_entry(module, py::kOrderSendEntry));
        PyObject* sent = nullptr;
        if (py::call_python(entry(wire.ptr(), request.ptr(), &sent))) return nb::none();
        return nb::steal(sent);
    });
}
