// The version tags of CPython 3.11: a dict's changes with every store into
// it, a type's with every change to the type or its bases. Tags are never
// reused, so a tag read again unchanged means nothing was stored in between:
// a value found then can be used again without looking it up. Later
// interpreters deprecate the dict's tag; there every tag reads as none and
// callers look names up each time.
#pragma once

#include <Python.h>

#include <cstdint>

namespace velmora::py {

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000

inline uint64_t dict_version(PyObject* dict) { return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag; }

// 0: the type has no valid tag.
inline unsigned int type_version(PyTypeObject* type) {
    return (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) ? type->tp_version_tag : 0;
}

// The type's attribute `name` as the interpreter's type look-up finds it
// along the MRO (borrowed, or nullptr), giving the type a tag if it has none.
inline PyObject* type_lookup(PyTypeObject* type, PyObject* name) { return _PyType_Lookup(type, name); }

#else

inline uint64_t dict_version(PyObject*) { return 0; }
inline unsigned int type_version(PyTypeObject*) { return 0; }
inline PyObject* type_lookup(PyTypeObject* type, PyObject* name) { return _PyType_Lookup(type, name); }

#endif

}  // namespace velmora::py
