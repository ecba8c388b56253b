// Field stores straight into a fresh instance's inline values. CPython 3.11
// keeps the attributes of a plain class's instances in a values array behind
// the object, at the positions of the class's shared keys, until a dict is
// made for them. Storing there is what the interpreter's own specialised
// attribute store does; it skips the generic store's look-ups. It leans on
// the interpreter's private layout, so it is guarded at every store and
// enabled only for 3.11 (at compile time and at run time): any other case
// takes the ordinary generic store.
#pragma once

#include <cstdint>
#include <vector>

#include "py/common.hpp"

namespace velmora::py {

// The inline stores of one class, field by field (fields numbered by the
// caller, named by `names`). GIL held.
class InlineStore {
public:
    InlineStore() = default;
    InlineStore(nb::handle type, std::vector<nb::str> names);

    // Sets field `field` of `self` to `value` as PyObject_GenericSetAttr does.
    void set(nb::handle self, size_t field, nb::handle value) const;

    // Whether this interpreter allows inline stores at all.
    static bool enabled();

private:
    // The inline store itself: false (nothing done) unless `self` is an
    // instance of exactly the class, the class's version and shared keys are
    // those the field's position was learnt under, and its slot is empty.
    bool store(PyObject* self, size_t field, PyObject* value) const;
    // After an ordinary store that added field `field`: where it went.
    void learn(PyObject* self, size_t field, PyObject* value, int count_before) const;
    void forget() const;

    PyTypeObject* type_ = nullptr;
    std::vector<nb::str> names_;
    // What the positions below were learnt under; used with the GIL held.
    mutable unsigned int type_tag_ = 0;
    mutable PyDictKeysObject* keys_ = nullptr;
    mutable std::vector<int> position_;  // by field; -1: not known
};

}  // namespace velmora::py
