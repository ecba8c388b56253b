// The text of a record made by a dataclass, written in C++: what str(record)
// gives while the class keeps the __repr__ and __str__ it was made with and
// every field holds a plain value (str, int, float, bool, None), whose repr
// runs no user code and cannot recurse. GIL held.
#pragma once

#include <string>
#include <vector>

#include "py/common.hpp"
#include "py/interpreter_internals.hpp"

namespace velmora::py {

class RecordText {
public:
    // Learns `type`'s fields and its repr as they are now (at module init,
    // before a user can replace them); a type that is no dataclass is not learnt.
    void learn(nb::handle type);

    // Appends str(obj) as UTF-8 to `out`; false, `out` as it was, when str()
    // must be called for it instead.
    bool append(std::string& out, nb::handle obj) const;

private:
    // Room made for a value's text, beside the names, before a record is written.
    static constexpr std::size_t kValueSize = 12;

    // UTF-8 of the class's __qualname__, kept while the class holds the same
    // text object; empty for an empty name or one that is no UTF-8 (str() is
    // called then).
    std::string_view qualified_name(PyTypeObject* type) const;

    // Owned references kept for the process (learnt into tables of static
    // storage, whose destructors must not touch Python objects).
    PyTypeObject* type_ = nullptr;
    PyObject* repr_ = nullptr;
    reprfunc str_slot_ = nullptr;
    std::vector<PyObject*> names_;          // the fields the repr shows, interned
    InlineStore* fields_ = nullptr;         // the same fields, read by slot
    std::vector<std::string> prefixes_;     // "name=", then ", name=" for the others
    std::size_t fixed_size_ = 0;            // the prefixes and the parentheses
    mutable PyObject* qualname_ = nullptr;  // the last __qualname__ met
    mutable std::string qualname_text_;     // and its UTF-8
};

// Appends str(value), which is repr(value), for an exact int or float; false
// for any other value.
bool append_number_text(std::string& out, PyObject* value);

}  // namespace velmora::py
