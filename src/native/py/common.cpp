/*
 * Builds plain classes and instances for the binding modules, and reads module globals at call
 * time. new_class and new_nested_class share plain_class and differ in the qualified name and in
 * what the result is attached to. A ModuleGlobals must be bound before its getters run, because
 * they look names up in the dict that bind stores.
 */
#include "py/common.hpp"

#include <nanobind/stl/string.h>

#include <string>

#include "py/errors.hpp"

namespace velmora::py {

namespace {

nb::object plain_class(nb::handle module_name, nb::handle qualname, const char* name, const char* doc) {
    nb::dict ns;
    ns["__module__"] = module_name;
    ns["__qualname__"] = qualname;
    ns["__doc__"] = doc ? nb::object(nb::str(doc)) : nb::none();
    // Calls type(name, (object,), ns). Without the entries set above, type would take the module
    // from the running frame and the bare name as the qualified name.
    return nb::handle((PyObject*)&PyType_Type)(name,
                                               nb::make_tuple(nb::handle((PyObject*)&PyBaseObject_Type)), ns);
}

}  // namespace

nb::object new_class(nb::module_ m, const char* name, const char* doc) {
    nb::object cls = plain_class(m.attr("__name__"), nb::str(name), name, doc);
    m.attr(name) = cls;
    return cls;
}

nb::str join(std::initializer_list<nb::handle> parts) {
    nb::list texts;
    for (nb::handle part : parts) texts.append(nb::str(part));
    return nb::borrow<nb::str>(owned(PyUnicode_Join(nb::str("").ptr(), texts.ptr())));
}

void ModuleGlobals::bind(nb::module_ m) {
    dict_ = PyModule_GetDict(m.ptr());
    // PyModule_GetDict returns a borrowed reference, so this one keeps the dict alive for later
    // lookups.
    Py_INCREF(dict_);
}

nb::object ModuleGlobals::get(const char* name) const {
    PyObject* value = PyDict_GetItemString(dict_, name);
    if (!value) {
        py::raise_format(PyExc_NameError, "name '%s' is not defined", name);
    }
    return nb::borrow(value);
}

nb::object ModuleGlobals::get(nb::handle name) const {
    // A nullptr can mean a missing key or a failed lookup. checked_result raises the failure, so a
    // nullptr past this line means the name is unbound.
    PyObject* value = checked_result(PyDict_GetItemWithError(dict_, name.ptr()), nullptr);
    if (!value) py::raise_format(PyExc_NameError, "name '%U' is not defined", name.ptr());
    return nb::borrow(value);
}

nb::object ModuleGlobals::get_or_none(const char* name) const {
    PyObject* value = PyDict_GetItemString(dict_, name);
    return value ? nb::borrow(value) : nb::none();
}

nb::module_ import_sibling(nb::module_ m, const char* name) {
    // Cuts at the last dot: for a module "a.b.c" the package is "a.b", and the name "d" is
    // imported as "a.b.d".
    nb::object package = m.attr("__name__").attr("rpartition")(".")[0];
    return import((nb::cast<std::string>(package) + "." + name).c_str());
}

nb::object blank_instance(PyTypeObject* type, newfunc make) {
    // Kept for the life of the process: no Python object may outlive the
    // interpreter inside a C++ static destructor.
    static PyObject* const no_args = checked(PyTuple_New(0));
    return owned((make ? make : type->tp_new)(type, no_args, nullptr));
}

nb::object instance_with_dict(PyTypeObject* type, nb::handle dict) {
    nb::object obj = owned(type->tp_alloc(type, 0));
    // The dict itself becomes __dict__, not a copy, so later changes to it show on the instance.
    status(PyObject_GenericSetDict(obj.ptr(), dict.ptr(), nullptr));
    return obj;
}

nb::object new_nested_class(nb::handle owner, const char* name, const char* doc) {
    nb::object qualname = nb::str("{}.{}").format(owner.attr("__qualname__"), name);
    nb::object cls = plain_class(owner.attr("__module__"), qualname, name, doc);
    nb::setattr(owner, name, cls);
    return cls;
}

void set_constants(nb::handle cls, std::span<const Constant> table) {
    for (const Constant& c : table) {
        nb::object value;
        if (c.text) {
            value = nb::str(c.text);
        } else if (c.one_byte) {
            char byte = char(c.number);
            // The explicit length makes number 0 a single zero byte rather than an empty value.
            value = nb::bytes(&byte, 1);
        } else {
            value = nb::int_(c.number);
        }
        nb::setattr(cls, c.name, value);
    }
}

}  // namespace velmora::py
