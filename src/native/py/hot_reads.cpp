/*
 * Answers repeated reads of attributes, globals and class constants from a remembered pointer, as
 * long as a version tag shows that nothing changed since. On a mismatch the getters do the real
 * look-up and, where they can, remember the result with its tag. The remembered pointers are
 * borrowed, so one may be used only after its tag has matched. Tag 0 means no tag and never
 * matches, which sends reads down the full path.
 */
#include "py/hot_reads.hpp"

#include "py/errors.hpp"
#include "py/interpreter_internals.hpp"
#include "py/text.hpp"

namespace velmora::py {

namespace {

PyObject* interned_once(PyObject*& kept, const char* text) {
    if (!kept) kept = static_name(text).ptr();
    return kept;
}

}  // namespace

bool class_entry_is(PyTypeObject* type, PyObject* name, PyObject* expected, unsigned int& checked_tag) {
    unsigned int tag = type_version(type);
    if (tag != 0 && tag == checked_tag) return true;
    if (type_lookup(type, name) != expected) return false;
    checked_tag = type_version(type);  // the look-up tags a class that had no tag
    return true;
}

PyObject* InstanceAttribute::name() const { return interned_once(name_, text_); }

PyObject* InstanceAttribute::deciding_dict(PyObject* obj) const {
    PyTypeObject* type = Py_TYPE(obj);
    if (!shortcuts_on()) return nullptr;
    if (type != plain_type_) {
        plain_type_ = type;
        // The old tag belonged to another class, so the new one must be checked from the start.
        plain_tag_ = 0;
    }
    // A plain class attribute of the same name does not rule the dict out: only a data descriptor
    // wins over an instance entry, and a missing entry falls back to access by name.
    return plain_attribute_access(type, name(), plain_tag_) ? instance_dict(obj) : nullptr;
}

PyObject* InstanceAttribute::from_dict(PyObject* obj) const {
    PyObject* dict = deciding_dict(obj);
    if (!dict) return nullptr;
    // Read before the search: if a key comparison changes the dict, the value is kept under a
    // version already past.
    uint64_t version = dict_version(dict);
    if (version != 0 && version == seen_version_) return seen_;
    PyObject* value = checked_result(PyDict_GetItemWithError(dict, name()), nullptr);
    if (value) remember(version, value);
    return value;
}

nb::object InstanceAttribute::get(nb::handle obj) const {
    if (PyObject* value = from_dict(obj.ptr())) return nb::borrow(value);
    return owned(PyObject_GetAttr(obj.ptr(), name()));
}

nb::object InstanceAttribute::get_or_none(nb::handle obj) const {
    if (PyObject* value = from_dict(obj.ptr())) return nb::borrow(value);
    return nb::getattr(obj, name(), nb::none());
}

void InstanceAttribute::set(nb::handle obj, nb::handle value) const {
    if (PyObject* dict = deciding_dict(obj.ptr())) {
        // The value replaced, when known, lives on past the store, so no
        // __del__ of it runs within: the version after the store is the store's.
        uint64_t version = dict_version(dict);
        bool known = version != 0 && version == seen_version_;
        nb::object replaced = known ? nb::borrow(seen_) : nb::object();
        status(PyDict_SetItem(dict, name(), value.ptr()));
        // With the old value unknown, its __del__ may have run inside the store and changed the
        // dict again, so the new version would not prove what it holds; the next read searches.
        if (known) remember(dict_version(dict), value.ptr());
        return;
    }
    status(PyObject_SetAttr(obj.ptr(), name(), value.ptr()));
}

nb::handle ModuleGlobal::get(PyObject* dict) const {
    uint64_t version = dict_version(dict);
    if (version != 0 && version == seen_version_) return seen_;
    PyObject* name = interned_once(name_, text_);
    PyObject* value = checked_result(PyDict_GetItemWithError(dict, name), nullptr);
    if (!value) raise_format(PyExc_NameError, "name '%U' is not defined", name);
    seen_version_ = version;
    seen_ = value;
    return value;
}

nb::object ClassConstant::get(nb::handle cls, PyObject* name) const {
    auto* type = (PyTypeObject*)cls.ptr();
    // A class whose metaclass is `type` itself: its attribute is what its
    // MRO holds, unless a descriptor makes it something else.
    bool plain_class = Py_TYPE(cls.ptr()) == &PyType_Type;
    if (plain_class) {
        unsigned int tag = type_version(type);
        if (tag != 0 && type == seen_type_ && tag == seen_tag_) return nb::borrow(seen_);
    }
    nb::object value = owned(PyObject_GetAttr(cls.ptr(), name));
    // Kept only if the value is the MRO's own entry, no descriptor computes it, and the metaclass
    // has no attribute of that name, which could take precedence.
    if (plain_class && shortcuts_on() && type_lookup(type, name) == value.ptr() &&
        !Py_TYPE(value.ptr())->tp_descr_get && !type_lookup(&PyType_Type, name)) {
        if (unsigned int tag = type_version(type)) {
            seen_type_ = type;
            seen_tag_ = tag;
            seen_ = value.ptr();
        }
    }
    return value;
}

}  // namespace velmora::py
