// Shared includes and small conveniences for every binding module.
#pragma once

#include <nanobind/nanobind.h>

#include <initializer_list>
#include <span>

namespace nb = nanobind;

namespace velmora::py {

// A new plain class `name` (no base but object) in module `m`, with `doc`.
// Constant tables and namespaces of class-level operations start here.
nb::object new_class(nb::module_ m, const char* name, const char* doc = nullptr);

// The same, nested in the class `owner`: an attribute of `owner` (qualified
// name "Owner.name"), not of the module.
nb::object new_nested_class(nb::handle owner, const char* name, const char* doc = nullptr);

// One class-level constant: an integer, a text when `text` is set, or a
// one-byte bytes value holding `number` when `one_byte` is set.
struct Constant {
    const char* name;
    long long number;
    const char* text = nullptr;
    bool one_byte = false;
};

// A one-byte code (a bytes value of length 1), as wire heads and codes are.
constexpr Constant byte_constant(const char* name, unsigned char value) {
    return {name, value, nullptr, true};
}

// Sets the constants on `cls` as class attributes, in table order.
void set_constants(nb::handle cls, std::span<const Constant> table);

// str(part) of every part, joined without separator.
nb::str join(std::initializer_list<nb::handle> parts);

// A module's global namespace, for the names its operations read when they
// run, as Python code reads its globals: a name the user rebinds is honoured.
// Bound once at module init and kept for the life of the process.
class ModuleGlobals {
public:
    void bind(nb::module_ m);
    nb::object get(const char* name) const;          // NameError when unbound
    nb::object get(nb::handle name) const;           // the same by a str name (interned: hot paths)
    nb::object get_or_none(const char* name) const;  // None when unbound
    PyObject* dict() const { return dict_; }

private:
    PyObject* dict_ = nullptr;
};

// Imports a module by its dotted name.
inline nb::module_ import(const char* dotted) { return nb::module_::import_(dotted); }

// Imports `name` relative to the package of module `m` (`from . import name`).
nb::module_ import_sibling(nb::module_ m, const char* name);

// A blank instance of `type` as its `__new__` makes it from no arguments,
// without running `__init__`; `make`: the `__new__` to use (default the type's).
nb::object blank_instance(PyTypeObject* type, newfunc make = nullptr);

// A new instance of `type`, whose `__new__` is object's, given `dict` as its
// __dict__ at once: made by the type's allocator alone, so no room for
// inline attributes is set up (and taken from the class's shared keys) only
// to be dropped for the dict.
nb::object instance_with_dict(PyTypeObject* type, nb::handle dict);

}  // namespace velmora::py
