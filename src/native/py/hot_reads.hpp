// Names a hot path reads on every call and that users may still replace at
// any time: an instance's attribute, a module global, a class's constant.
// Each is read as Python reads it; while what decides the answer is unchanged
// (the class's version tag, the namespace's version tag) the read skips the
// steps that cannot change it. Without version tags (the shortcuts off) every
// read goes by name. All of it holds the GIL.
#pragma once

#include <cstdint>

#include "py/common.hpp"

namespace velmora::py {

// Whether `type`'s attribute `name` along its MRO is still `expected`
// (nullptr: nothing of that name). Looked up only when the class's version
// tag is not `checked_tag`, which a look-up that agrees then sets.
bool class_entry_is(PyTypeObject* type, PyObject* name, PyObject* expected, unsigned int& checked_tag);

// An attribute instances keep in their __dict__ (a client's `logger`, a
// book's counter). While the instance's class has generic attribute access
// and nothing of that name along its MRO, the __dict__ alone decides what
// getattr finds and setattr stores, so it is read and written there; when the
// class names it, or the dict lacks it, the access goes by name. A dict
// unchanged since the last read is not searched again.
class InstanceAttribute {
public:
    explicit constexpr InstanceAttribute(const char* name) : text_(name) {}

    nb::object get(nb::handle obj) const;          // getattr(obj, name)
    nb::object get_or_none(nb::handle obj) const;  // getattr(obj, name, None)
    void set(nb::handle obj, nb::handle value) const;

private:
    PyObject* name() const;
    // The __dict__ that decides `obj`'s attribute (borrowed), or nullptr.
    PyObject* deciding_dict(PyObject* obj) const;
    // The attribute as that __dict__ holds it (borrowed), or nullptr.
    PyObject* from_dict(PyObject* obj) const;
    void remember(uint64_t version, PyObject* value) const {
        seen_version_ = version;
        seen_ = value;
    }

    const char* text_;
    mutable PyObject* name_ = nullptr;  // interned at the first read
    // The class last seen without the name, and its version tag then.
    mutable PyTypeObject* plain_type_ = nullptr;
    mutable unsigned int plain_tag_ = 0;
    // The value last read or stored, and the version of the __dict__ then
    // (a version names one dict in one state, so it holds the value still).
    mutable uint64_t seen_version_ = 0;
    mutable PyObject* seen_ = nullptr;
};

// A module global of the namespace `dict` (a module's __dict__ kept for the
// process), NameError when unbound as Python code reading it would raise;
// kept while the namespace holds no new store.
class ModuleGlobal {
public:
    explicit constexpr ModuleGlobal(const char* name) : text_(name) {}

    nb::handle get(PyObject* dict) const;  // borrowed: the namespace holds it

private:
    const char* text_;
    mutable PyObject* name_ = nullptr;
    mutable uint64_t seen_version_ = 0;  // the namespace's version when read
    mutable PyObject* seen_ = nullptr;   // borrowed from the namespace while that holds
};

// A plain constant of a class (`ServiceSpec.HOMEDESK_ORDER`): getattr(cls,
// name), kept while the object read from is the same class, unchanged, and
// the constant is no descriptor.
class ClassConstant {
public:
    // `name`: interned, the same at every call.
    nb::object get(nb::handle cls, PyObject* name) const;

private:
    mutable PyTypeObject* seen_type_ = nullptr;
    mutable unsigned int seen_tag_ = 0;
    mutable PyObject* seen_ = nullptr;  // borrowed from the class while its tag is unchanged
};

}  // namespace velmora::py
