/*
 * Shares C++ entries between extension modules through capsules, and tells whether a method can be
 * reached without Python. Publisher and reader must use the same capsule name, or
 * PyCapsule_GetPointer fails.
 */
#include "py/direct_call.hpp"

#include "py/errors.hpp"
#include "py/hot_reads.hpp"
#include "py/interpreter_internals.hpp"
#include "py/text.hpp"

namespace velmora::py {

namespace {

constexpr const char* kCapsuleName = "velmora.direct_entry";

}  // namespace

void OwnMethod::learn(nb::handle cls, const char* method_name) {
    // These references are kept so that the pointer comparisons in reaches cannot match a new
    // object at a reused address. A class without the method leaves it null, and reaches then
    // answers false.
    type = (PyTypeObject*)Py_NewRef(cls.ptr());
    name = interned(method_name).release().ptr();
    method = Py_XNewRef(type_lookup(type, name));
}

bool OwnMethod::reaches(PyObject* obj) const {
    if (Py_TYPE(obj) != type || !method || !nb::inst_ready(obj) ||
        !class_entry_is(type, name, method, checked_tag))
        return false;
    PyObject* dict = instance_dict(obj);
    if (!dict) return true;
    uint64_t version = dict_version(dict);
    if (version != 0 && version == unshadowed_version) return true;
    PyObject* shadow = PyDict_GetItemWithError(dict, name);
    if (!shadow && PyErr_Occurred()) {
        PyErr_Clear();  // the call through Python meets it again
        return false;
    }
    // Remembers only a dict without the name; a shadowed one is looked up again on the next call.
    if (!shadow) unshadowed_version = version;
    return !shadow;
}

void publish_entry(nb::module_ m, const char* attr, void* entry) {
    m.attr(attr) = nb::steal(PyCapsule_New(entry, kCapsuleName, nullptr));
}

bool call_python(Direct outcome) {
    status(outcome == Direct::failed ? -1 : 0);  // a failed direct call left its error set
    return outcome == Direct::call_python;
}

void* published_entry(const char* module, const char* attr) {
    nb::object capsule = import(module).attr(attr);
    return checked(PyCapsule_GetPointer(capsule.ptr(), kCapsuleName));
}

}  // namespace velmora::py
