// The text of a record made by a dataclass, built in C++: what str(record)
// gives while the class keeps the __repr__ and __str__ it was made with and
// every field holds a plain value (str, int, float, bool, None), whose repr
// runs no user code and cannot recurse. Any other case calls str(). GIL held.
#pragma once

#include <vector>

#include "py/common.hpp"

namespace velmora::py {

class RecordText {
public:
    // Learns `type`'s fields and its repr as they are now (at module init,
    // before a user can replace them); a type that is no dataclass is not learnt.
    void learn(nb::handle type);

    // Appends str(obj) to `parts`, as pieces to be joined.
    void append(std::vector<nb::object>& parts, nb::handle obj) const;

private:
    bool append_built(std::vector<nb::object>& parts, nb::handle obj) const;

    // Owned references kept for the process (learnt into tables of static
    // storage, whose destructors must not touch Python objects).
    PyTypeObject* type_ = nullptr;
    PyObject* repr_ = nullptr;
    reprfunc str_slot_ = nullptr;
    std::vector<PyObject*> names_;     // the fields the repr shows, interned
    std::vector<PyObject*> prefixes_;  // "name=", then ", name=" for the others
};

// str() of the joined parts.
nb::str joined(const std::vector<nb::object>& parts);

}  // namespace velmora::py
