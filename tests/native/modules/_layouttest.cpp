// The interpreter shortcuts of py/interpreter_internals.hpp, reachable from
// pytest so that the layout facts they rely on can be checked against what
// the interpreter's public reads say.
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "py/interpreter_internals.hpp"

namespace py = velmora::py;

namespace {

nb::object or_none(PyObject* found) { return found ? nb::borrow(found) : nb::none(); }

struct FieldStores {
    py::InlineStore store;
    size_t count;
};

}  // namespace

NB_MODULE(_layouttest, m) {
    m.def("shortcuts_on", &py::shortcuts_on);
    m.def("type_version", [](nb::type_object cls) { return py::type_version((PyTypeObject*)cls.ptr()); });
    m.def("dict_version", [](nb::dict d) { return py::dict_version(d.ptr()); });
    // (found, value): a class attribute may itself be None.
    m.def("type_lookup", [](nb::type_object cls, nb::str name) {
        PyObject* found = py::type_lookup((PyTypeObject*)cls.ptr(), name.ptr());
        return nb::make_tuple(found != nullptr, or_none(found));
    });
    m.def("instance_dict", [](nb::handle obj) { return or_none(py::instance_dict(obj.ptr())); });
    m.def("inline_layout", [](nb::handle obj) -> nb::object {
        auto layout = py::inline_layout(obj);
        if (!layout) return nb::none();
        nb::list stored;
        for (PyObject* v : layout->stored) stored.append(or_none(v));
        nb::dict facts;
        facts["has_values"] = layout->has_values;
        facts["has_dict"] = layout->has_dict;
        facts["store_order"] = layout->store_order;
        facts["stored"] = stored;
        facts["prefix_size"] = layout->prefix_size;
        facts["bound"] = layout->shared_keys_bound;
        facts["keys"] = layout->shared_keys_count;
        return facts;
    });

    // One class's inline stores, fields named in order.
    nb::class_<FieldStores>(m, "InlineStore")
        .def("__init__",
             [](FieldStores* self, nb::type_object cls, std::vector<std::string> names) {
                 std::vector<nb::str> strs;
                 // Interned, as attribute names are.
                 for (const std::string& n : names)
                     strs.push_back(nb::steal<nb::str>(PyUnicode_InternFromString(n.c_str())));
                 new (self) FieldStores{py::InlineStore(cls, std::move(strs)), names.size()};
             })
        .def(
            "set",
            [](const FieldStores& self, nb::handle obj, size_t field, nb::handle value, bool unseen) {
                if (field >= self.count) throw nb::index_error("no such field");
                self.store.set(obj, field, value, unseen);
            },
            nb::arg("obj"), nb::arg("field"), nb::arg("value"), nb::arg("unseen") = false)
        // What the inline or dict entry read finds (None: the caller reads by name).
        .def("get", [](const FieldStores& self, nb::handle obj, size_t field) {
            if (field >= self.count) throw nb::index_error("no such field");
            return or_none(self.store.get(obj.ptr(), field));
        });
}
