// Records of a dataclass whose every field has an immutable default, made as
// calling the class without arguments makes them but without running its
// generated __init__: while the class, its __new__ and its __init__ are the
// ones learnt, a blank instance takes the defaults through the inline store.
// Any other case calls the class. GIL held.
#pragma once

#include <vector>

#include "py/common.hpp"
#include "py/interpreter_internals.hpp"

namespace velmora::py {

class FreshRecord {
public:
    // Learns `type` as it is now (at module init, before a user can change
    // it); a class with a required field or a mutable default is not learnt.
    void learn(nb::handle type);

    // A new record of `type` (the class as looked up now), as type() makes it.
    nb::object make(nb::handle type) const;

private:
    // Owned references kept for the process (learnt into tables of static
    // storage, whose destructors must not touch Python objects).
    PyTypeObject* type_ = nullptr;
    PyObject* init_ = nullptr;
    newfunc new_ = nullptr;
    std::vector<PyObject*> defaults_;
    InlineStore* fields_ = nullptr;
};

}  // namespace velmora::py
