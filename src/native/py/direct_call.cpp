#include "py/direct_call.hpp"

namespace velmora::py {

namespace {

constexpr const char* kCapsuleName = "velmora.direct_entry";

}  // namespace

void OwnMethod::learn(nb::handle cls, const char* method_name) {
    type = (PyTypeObject*)Py_NewRef(cls.ptr());
    name = PyUnicode_InternFromString(method_name);
    if (!name) throw nb::python_error();
    method = Py_XNewRef(_PyType_Lookup(type, name));
}

bool OwnMethod::reaches(PyObject* obj) const {
    if (Py_TYPE(obj) != type || !method || _PyType_Lookup(type, name) != method || !nb::inst_ready(obj))
        return false;
    PyObject** dict = _PyObject_GetDictPtr(obj);
    if (!dict || !*dict) return true;
    PyObject* shadow = PyDict_GetItemWithError(*dict, name);
    if (!shadow && PyErr_Occurred()) {
        PyErr_Clear();  // the call through Python meets it again
        return false;
    }
    return !shadow;
}

void publish_entry(nb::module_ m, const char* attr, void* entry) {
    m.attr(attr) = nb::steal(PyCapsule_New(entry, kCapsuleName, nullptr));
}

bool call_python(Direct outcome) {
    if (outcome == Direct::failed) throw nb::python_error();
    return outcome == Direct::call_python;
}

void* published_entry(const char* module, const char* attr) {
    nb::object capsule = import(module).attr(attr);
    void* entry = PyCapsule_GetPointer(capsule.ptr(), kCapsuleName);
    if (!entry) throw nb::python_error();
    return entry;
}

}  // namespace velmora::py
