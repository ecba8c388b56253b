// The floor of a quote push: the least the interpreter needs to build one
// record and hand it to a callback. The push benchmarks measure the quote
// clients against it: the record of the same class with the same field values,
// made afresh as a parser makes them (numbers and lists new, texts shared),
// stored by the cheapest public means (the generic attribute store) or, where
// the interpreter allows it, by the inline store the record path uses.
#include <chrono>
#include <vector>

#include "py/errors.hpp"
#include "py/interpreter_internals.hpp"

namespace py = velmora::py;

namespace {

nb::object fresh(nb::handle value) {
    PyObject* v = value.ptr();
    if (PyFloat_CheckExact(v)) return py::owned(PyFloat_FromDouble(PyFloat_AS_DOUBLE(v)));
    if (PyLong_CheckExact(v)) return py::owned(PyLong_FromLongLong(PyLong_AsLongLong(v)));
    if (PyList_CheckExact(v)) return py::owned(PyList_New(0));
    return nb::borrow(value);
}

// Pushes a second: `count` records like `sample`, each handed to `callback`.
double pushes_per_second(nb::handle sample, nb::handle callback, size_t count, bool inline_store) {
    nb::handle cls = (PyObject*)Py_TYPE(sample.ptr());
    std::vector<nb::str> names;
    std::vector<nb::object> values;
    for (auto [name, value] : nb::borrow<nb::dict>(sample.attr("__dict__"))) {
        names.push_back(nb::borrow<nb::str>(name));
        values.push_back(nb::borrow(value));
    }
    py::InlineStore store(cls, names);
    static PyObject* const no_args = PyTuple_New(0);
    auto start = std::chrono::steady_clock::now();
    for (size_t n = 0; n < count; ++n) {
        nb::object record = py::owned(PyBaseObject_Type.tp_new((PyTypeObject*)cls.ptr(), no_args, nullptr));
        for (size_t i = 0; i < names.size(); ++i) {
            nb::object value = fresh(values[i]);
            if (inline_store)
                store.set(record, i, value);
            else
                py::status(PyObject_GenericSetAttr(record.ptr(), names[i].ptr(), value.ptr()));
        }
        py::owned(PyObject_CallOneArg(callback.ptr(), record.ptr()));
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return double(count) / elapsed.count();
}

}  // namespace

NB_MODULE(_pushfloor, m) {
    m.def("pushes_per_second", &pushes_per_second, nb::arg("sample"), nb::arg("callback"), nb::arg("count"),
          nb::arg("inline_store"));
    m.attr("inline_enabled") = py::InlineStore::enabled();
}
