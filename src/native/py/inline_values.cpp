#include "py/inline_values.hpp"

#include "py/errors.hpp"
#include "py/version_tags.hpp"

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
#define VELMORA_INLINE_VALUES 1
// The shared keys' layout and the values' insertion order, as the
// interpreter itself defines them.
#define Py_BUILD_CORE 1
#include "internal/pycore_dict.h"
#undef Py_BUILD_CORE
#endif

namespace velmora::py {

namespace {

#ifdef VELMORA_INLINE_VALUES
// 3.11's layout: before a managed-dict object (after the GC links) sit its
// dict and, before that, its values array. The array is preceded by its
// insertion order: byte -1 the size of that prefix, byte -2 the count of
// stored attributes, bytes -3, -4, ... their positions in store order.
PyDictValues* values_of(PyObject* self) { return reinterpret_cast<PyDictValues**>(self)[-4]; }
PyObject* dict_of(PyObject* self) { return reinterpret_cast<PyObject**>(self)[-3]; }
uint8_t order_count(PyDictValues* values) { return reinterpret_cast<uint8_t*>(values)[-2]; }
uint8_t last_stored(PyDictValues* values) {
    return reinterpret_cast<uint8_t*>(values)[-2 - order_count(values)];
}
PyDictKeysObject* shared_keys(PyTypeObject* type) {
    return reinterpret_cast<PyHeapTypeObject*>(type)->ht_cached_keys;
}
// Every instance's array is as long as the shared keys' entries plus their
// spare room were when it was made, and that sum never grows: a new key moves
// one from the room to the entries, a new instance takes one from the room.
// So the sum now bounds every live instance's array; the interpreter reads
// them up to it too.
Py_ssize_t least_length(PyDictKeysObject* keys) { return keys->dk_nentries + keys->dk_usable; }
#endif

}  // namespace

bool InlineStore::enabled() {
#ifdef VELMORA_INLINE_VALUES
    return (Py_Version >> 16) == 0x030B;
#else
    return false;
#endif
}

InlineStore::InlineStore(nb::handle type, std::vector<nb::str> names)
    : type_((PyTypeObject*)type.ptr()), names_(std::move(names)), position_(names_.size(), -1) {
#ifdef VELMORA_INLINE_VALUES
    constexpr unsigned long kNeeded = Py_TPFLAGS_HEAPTYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_MANAGED_DICT;
    if (enabled() && (type_->tp_flags & kNeeded) == kNeeded) return;
#endif
    type_ = nullptr;  // the ordinary store only
}

void InlineStore::set(nb::handle self, size_t field, nb::handle value) const {
    if (store(self.ptr(), field, value.ptr())) return;
#ifdef VELMORA_INLINE_VALUES
    PyDictValues* values = type_ && Py_TYPE(self.ptr()) == type_ ? values_of(self.ptr()) : nullptr;
    int count_before = values ? order_count(values) : -1;
#endif
    status(PyObject_GenericSetAttr(self.ptr(), names_[field].ptr(), value.ptr()));
#ifdef VELMORA_INLINE_VALUES
    if (values && values_of(self.ptr()) == values) learn(self.ptr(), field, value.ptr(), count_before);
#endif
}

bool InlineStore::store(PyObject* self, size_t field, PyObject* value) const {
#ifdef VELMORA_INLINE_VALUES
    if (Py_TYPE(self) != type_ || !type_) return false;
    int position = position_[field];
    if (position < 0 || type_version(type_) != type_tag_ || shared_keys(type_) != keys_) return false;
    PyDictValues* values = values_of(self);
    if (!values || dict_of(self) || position >= least_length(keys_) || values->values[position]) return false;
    Py_INCREF(value);
    values->values[position] = value;
    _PyDictValues_AddToInsertionOrder(values, position);
    return true;
#else
    (void)self, (void)field, (void)value;
    return false;
#endif
}

void InlineStore::learn(PyObject* self, size_t field, PyObject* value, int count_before) const {
#ifdef VELMORA_INLINE_VALUES
    unsigned int tag = type_version(type_);
    if (tag != type_tag_ || shared_keys(type_) != keys_) {
        forget();
        type_tag_ = tag;
        keys_ = shared_keys(type_);
    }
    if (tag == 0 || !keys_ || dict_of(self)) return;
    // A descriptor of the class sees every store of this field: never inline.
    PyObject* in_class = type_lookup(type_, names_[field].ptr());
    if (in_class && Py_TYPE(in_class)->tp_descr_set) return;
    if (type_version(type_) != tag) return;
    PyDictValues* values = values_of(self);
    if (order_count(values) != count_before + 1) return;  // the store added no new slot
    int position = last_stored(values);
    if (values->values[position] == value) position_[field] = position;
#else
    (void)self, (void)field, (void)value, (void)count_before;
#endif
}

void InlineStore::forget() const { position_.assign(position_.size(), -1); }

}  // namespace velmora::py
