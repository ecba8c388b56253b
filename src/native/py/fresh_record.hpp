// Records of a dataclass whose every field has an immutable default, made as
// calling the class without arguments makes them but without running its
// generated __init__: while the class, its __new__ and its __init__ are the
// ones learnt, a blank instance takes the defaults through the inline store.
// Any other case calls the class. GIL held.
#pragma once

#include <optional>
#include <vector>

#include "py/common.hpp"
#include "py/interpreter_internals.hpp"

namespace velmora::py {

// What calling the dataclass `type` without arguments stores, field by field
// in order: each field's name (interned) and its default. Nothing when such a
// call could do more than store shared immutable values (str, int, float,
// bool, None): a required field, a mutable default or a default factory, a
// field left out of __init__, a __post_init__; or when `type` is no dataclass.
struct StoredField {
    nb::str name;
    nb::object value;
};
std::optional<std::vector<StoredField>> immutable_defaults(nb::handle type);

// The constructor of a learnt class is still the one learnt: the class's
// __new__ and its __init__ as they were. GIL held.
class SameConstructor {
public:
    void learn(PyTypeObject* type);
    bool still(PyTypeObject* type) const;
    explicit operator bool() const { return type_ != nullptr; }

private:
    // Owned references kept for the process.
    PyTypeObject* type_ = nullptr;
    PyObject* init_ = nullptr;
    newfunc new_ = nullptr;
};

class FreshRecord {
public:
    // Learns `type` as it is now (at module init, before a user can change
    // it), unless immutable_defaults refuses it.
    void learn(nb::handle type);

    // A new record of `type` (the class as looked up now), as type() makes it.
    nb::object make(nb::handle type) const;
    // record.<name> = value, `name` interned: by slot while the record keeps it there.
    void set(nb::handle record, PyObject* name, nb::handle value) const;

private:
    // Owned references kept for the process (learnt into tables of static
    // storage, whose destructors must not touch Python objects).
    SameConstructor constructor_;
    std::vector<PyObject*> defaults_;
    InlineStore* fields_ = nullptr;
};

}  // namespace velmora::py
