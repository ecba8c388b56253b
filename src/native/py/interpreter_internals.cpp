#include "py/interpreter_internals.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/errors.hpp"

// The one gate: the private layout below is 3.11's.
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
#define VELMORA_LAYOUT_311 1
// The shared keys' layout and the values' insertion order, as the
// interpreter itself defines them.
#define Py_BUILD_CORE 1
#include "internal/pycore_dict.h"
#undef Py_BUILD_CORE
#endif

namespace velmora::py {

namespace {

[[maybe_unused]] bool switched_off() {
    const char* value = std::getenv("VELMORA_NO_SHORTCUTS");
    return value && *value && std::strcmp(value, "0") != 0;
}

#ifdef VELMORA_LAYOUT_311
// Read when the module holding this unit is loaded, that is at its import.
const bool kShortcuts = (Py_Version >> 16) == 0x030B && !switched_off();
#else
const bool kShortcuts = false;
#endif

[[noreturn, maybe_unused]] void shortcut_differs(const char* what, PyTypeObject* type, PyObject* name) {
    std::fprintf(stderr, "velmora: the %s shortcut disagrees with the public read of %s.%s\n", what,
                 type->tp_name, name && PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : "?");
    std::abort();
}

// In builds that check the shortcuts: the public read of `self.name` is `expected`.
[[maybe_unused]] void agrees_with_public(PyObject* self, PyObject* name, PyObject* expected,
                                         const char* what) {
#ifdef VELMORA_CHECK_SHORTCUTS
    PyObject* read = PyObject_GenericGetAttr(self, name);
    if (!read) PyErr_Clear();
    if (read != expected) shortcut_differs(what, Py_TYPE(self), name);
    Py_DECREF(read);
#else
    (void)self, (void)name, (void)expected, (void)what;
#endif
}

#ifdef VELMORA_LAYOUT_311
// 3.11's layout: before a managed-dict object (after the GC links) sit its
// dict and, before that, its values array. The array is preceded by its
// insertion order: byte -1 the size of that prefix, byte -2 the count of
// stored attributes, bytes -3, -4, ... their positions in store order.
PyDictValues* values_of(PyObject* self) { return reinterpret_cast<PyDictValues**>(self)[-4]; }
PyObject* dict_of(PyObject* self) { return reinterpret_cast<PyObject**>(self)[-3]; }
uint8_t prefix_size(PyDictValues* values) { return reinterpret_cast<uint8_t*>(values)[-1]; }
uint8_t order_count(PyDictValues* values) { return reinterpret_cast<uint8_t*>(values)[-2]; }
uint8_t stored_at(PyDictValues* values, int nth) { return reinterpret_cast<uint8_t*>(values)[-3 - nth]; }
uint8_t last_stored(PyDictValues* values) { return stored_at(values, order_count(values) - 1); }
PyDictKeysObject* shared_keys(PyTypeObject* type) {
    return reinterpret_cast<PyHeapTypeObject*>(type)->ht_cached_keys;
}
// Every instance's array is as long as the shared keys' entries plus their
// spare room were when it was made, and that sum never grows: a new key moves
// one from the room to the entries, a new instance takes one from the room.
// So the sum now bounds every live instance's array; the interpreter reads
// them up to it too.
Py_ssize_t least_length(PyDictKeysObject* keys) { return keys->dk_nentries + keys->dk_usable; }
// The position of the shared key `name` (interned, as attribute names are),
// or -1: an entry's index is its value's position in every instance.
int key_position(PyDictKeysObject* keys, PyObject* name) {
    PyDictUnicodeEntry* entries = DK_UNICODE_ENTRIES(keys);
    for (Py_ssize_t i = 0; i < keys->dk_nentries; ++i)
        if (entries[i].me_key == name) return int(i);
    return -1;
}

// The entries of a combined dict with str keys only.
PyDictUnicodeEntry* entries_of(PyObject* dict) {
    return DK_UNICODE_ENTRIES(reinterpret_cast<PyDictObject*>(dict)->ma_keys);
}

constexpr unsigned long kInlineFlags = Py_TPFLAGS_HEAPTYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_MANAGED_DICT;
#endif

// Calls `visit` with each class and its own namespace along `type`'s MRO, read as
// Python code reads them (a mapping proxy, not tp_dict, which is empty for
// the builtin types from 3.12; PyType_GetDict comes only with 3.12), until it
// returns true. Errors are cleared: a class that cannot be read is skipped.
template <class Visit>
void each_class_namespace(PyTypeObject* type, Visit&& visit) {
    static PyObject* const mro_name = PyUnicode_InternFromString("__mro__");
    static PyObject* const dict_name = PyUnicode_InternFromString("__dict__");
    PyObject* mro = PyObject_GetAttr(reinterpret_cast<PyObject*>(type), mro_name);
    if (!mro || !PyTuple_Check(mro)) {
        PyErr_Clear();
        Py_XDECREF(mro);
        return;
    }
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* names = PyObject_GetAttr(PyTuple_GET_ITEM(mro, i), dict_name);
        if (!names) {
            PyErr_Clear();
            continue;
        }
        bool done = visit(PyTuple_GET_ITEM(mro, i), names);
        Py_DECREF(names);
        if (done) break;
    }
    Py_DECREF(mro);
}

// ---- each shortcut's two halves ---------------------------------------------

// The public paths: what every interpreter offers, taken while the shortcuts are off.
namespace public_path {

unsigned int type_version(PyTypeObject*) { return 0; }

uint64_t dict_version(PyObject*) { return 0; }

PyObject* type_lookup(PyTypeObject* type, PyObject* name) {
    PyObject* found = nullptr;
    each_class_namespace(type, [&](PyObject*, PyObject* names) {
        found = PyObject_GetItem(names, name);
        // As the interpreter's look-up: a missing key or a failed key compare is a miss.
        if (!found) PyErr_Clear();
        return found != nullptr;
    });
    // Borrowed, as the interpreter's look-up gives it: the class keeps it.
    Py_XDECREF(found);
    return found;
}

PyObject* instance_dict(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    if (type->tp_dictoffset == 0 && !(type->tp_flags & Py_TPFLAGS_MANAGED_DICT)) return nullptr;
    PyObject* dict = PyObject_GenericGetDict(obj, nullptr);
    if (!dict) {
        PyErr_Clear();
        return nullptr;
    }
    Py_DECREF(dict);  // the instance holds it
    return dict;
}

void resize_bytes(PyObject** bytes, Py_ssize_t size) {
    PyObject* old = *bytes;
    Py_ssize_t kept = std::min(size, PyBytes_GET_SIZE(old));
    *bytes = PyBytes_FromStringAndSize(nullptr, size);
    if (*bytes) std::memcpy(PyBytes_AS_STRING(*bytes), PyBytes_AS_STRING(old), size_t(kept));
    Py_DECREF(old);
    checked(*bytes);
}

}  // namespace public_path

#ifdef VELMORA_LAYOUT_311
// The shortcuts: 3.11's private layout and private functions.
namespace shortcut {

unsigned int type_version(PyTypeObject* type) {
    return (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) ? type->tp_version_tag : 0;
}

uint64_t dict_version(PyObject* dict) { return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag; }

PyObject* type_lookup(PyTypeObject* type, PyObject* name) {
    PyObject* found = _PyType_Lookup(type, name);
#ifdef VELMORA_CHECK_SHORTCUTS
    if (found != public_path::type_lookup(type, name)) shortcut_differs("type look-up", type, name);
#endif
    return found;
}

PyObject* instance_dict(PyObject* obj) {
    PyObject** slot = _PyObject_GetDictPtr(obj);
    return slot ? *slot : nullptr;
}

void resize_bytes(PyObject** bytes, Py_ssize_t size) { status(_PyBytes_Resize(bytes, size)); }

}  // namespace shortcut
#else
// Built for another interpreter: the shortcuts are never on.
namespace shortcut = public_path;
#endif

}  // namespace

bool shortcuts_on() { return kShortcuts; }

unsigned int type_version(PyTypeObject* type) {
    return kShortcuts ? shortcut::type_version(type) : public_path::type_version(type);
}

uint64_t dict_version(PyObject* dict) {
    return kShortcuts ? shortcut::dict_version(dict) : public_path::dict_version(dict);
}

PyObject* type_lookup(PyTypeObject* type, PyObject* name) {
    return kShortcuts ? shortcut::type_lookup(type, name) : public_path::type_lookup(type, name);
}

namespace {

bool generic_access(PyTypeObject* type, Access access) {
    return type->tp_getattro == PyObject_GenericGetAttr &&
           (access == Access::read || type->tp_setattro == PyObject_GenericSetAttr);
}

// A data descriptor in `names` (a class's namespace) other than the
// instance's own __dict__ and __weakref__.
bool holds_data_descriptor(PyObject* names) {
    PyObject* items = PyMapping_Items(names);
    if (!items) {
        PyErr_Clear();
        return true;  // unknown: not plain
    }
    bool found = false;
    for (Py_ssize_t i = 0; !found && i < PyList_GET_SIZE(items); ++i) {
        PyObject* key = PyTuple_GET_ITEM(PyList_GET_ITEM(items, i), 0);
        PyObject* value = PyTuple_GET_ITEM(PyList_GET_ITEM(items, i), 1);
        found = Py_TYPE(value)->tp_descr_set &&
                !(PyUnicode_Check(key) && (PyUnicode_CompareWithASCIIString(key, "__dict__") == 0 ||
                                           PyUnicode_CompareWithASCIIString(key, "__weakref__") == 0));
    }
    Py_DECREF(items);
    return found;
}

}  // namespace

bool plain_attribute_access(PyTypeObject* type, PyObject* name, unsigned int& checked_tag, Access access) {
    unsigned int tag = type_version(type);
    if (tag != 0 && tag == checked_tag) return true;
    if (!generic_access(type, access)) return false;
    PyObject* in_class = type_lookup(type, name);  // also tags an untagged class
    if (in_class && Py_TYPE(in_class)->tp_descr_set) return false;
    checked_tag = type_version(type);
    return true;
}

bool plain_attribute_access(PyTypeObject* type) {
    if (!generic_access(type, Access::read_and_store)) return false;
    unsigned int version = type_version(type);
    if (version == 0) return false;
    // The few record classes a book meets, searched in turn.
    struct Known {
        PyTypeObject* type = nullptr;
        unsigned int version = 0;
        bool plain = false;
    };
    static Known known[8];
    static std::size_t next = 0;
    for (const Known& k : known)
        if (k.type == type && k.version == version) return k.plain;
    bool plain = true;
    each_class_namespace(type, [&](PyObject* cls, PyObject* names) {
        // object's own data descriptor (__class__) is served by the generic access too.
        plain = cls == reinterpret_cast<PyObject*>(&PyBaseObject_Type) || !holds_data_descriptor(names);
        return !plain;
    });
    known[next++ % std::size(known)] = {type, version, plain};
    return plain;
}

PyObject* instance_dict(PyObject* obj) {
    return kShortcuts ? shortcut::instance_dict(obj) : public_path::instance_dict(obj);
}

PyObject** fixed_dict_slot(PyObject* obj) {
    Py_ssize_t offset = Py_TYPE(obj)->tp_dictoffset;
    return offset > 0 ? reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj) + offset) : nullptr;
}

void resize_bytes(PyObject** bytes, Py_ssize_t size) {
    if (kShortcuts)
        shortcut::resize_bytes(bytes, size);
    else
        public_path::resize_bytes(bytes, size);
}

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// ---- inline stores -----------------------------------------------------------
// The public half: what every field takes, and where the shortcut declines.

bool InlineStore::enabled() { return kShortcuts; }

InlineStore::InlineStore(nb::handle type, std::vector<nb::str> names)
    : type_((PyTypeObject*)type.ptr()),
      names_(std::move(names)),
      position_(names_.size(), -1),
      entry_(names_.size(), kUnchecked) {
    std::size_t size = 8;
    while (size < names_.size() * 2) size *= 2;
    index_.assign(size, {nullptr, -1});
    for (std::size_t i = 0; i < names_.size(); ++i) {
        std::size_t at = index_slot(names_[i].ptr(), size);
        while (index_[at].first && index_[at].first != names_[i].ptr()) at = (at + 1) & (size - 1);
        if (!index_[at].first) index_[at] = {names_[i].ptr(), int(i)};
    }
    if (!takes_inline_stores(type_)) type_ = nullptr;  // the ordinary store only
}

void InlineStore::set(nb::handle self, size_t field, nb::handle value, bool unseen) const {
    if (unseen && store_entry(self.ptr(), field, value.ptr())) return;
    if (store(self.ptr(), field, value.ptr())) return;
    if (holds(self.ptr()))
        set_and_learn(self.ptr(), field, value.ptr());
    else
        status(PyObject_SetAttr(self.ptr(), names_[field].ptr(), value.ptr()));
}

void InlineStore::set_all(nb::handle self, std::span<PyObject* const> values) const {
    if (store_all(self.ptr(), values)) return;
    for (std::size_t i = 0; i < values.size(); ++i) set(self, i, values[i]);
}

PyObject* InlineStore::get(PyObject* self, size_t field) const {
    return holds(self) ? get_shortcut(self, field) : nullptr;
}

nb::object InlineStore::read(nb::handle self, size_t field) const {
    if (PyObject* value = get(self.ptr(), field)) return nb::borrow(value);
    return owned(PyObject_GetAttr(self.ptr(), names_[field].ptr()));
}

bool InlineStore::keeps_inline(PyObject* self) const { return holds(self) && keeps_inline_shortcut(self); }

void InlineStore::forget() const { position_.assign(position_.size(), -1); }

#ifdef VELMORA_LAYOUT_311
// The shortcut half: 3.11's inline values and dict entries. set_and_learn,
// get_shortcut and keeps_inline_shortcut are called only for an instance the
// store holds; store, store_entry and store_all check that themselves.

bool InlineStore::takes_inline_stores(PyTypeObject* type) {
    return kShortcuts && (type->tp_flags & kInlineFlags) == kInlineFlags;
}

[[gnu::always_inline]] inline bool InlineStore::store_entry(PyObject* self, size_t field,
                                                            PyObject* value) const {
    int entry = entry_in(self, field);
    PyObject* dict = entry >= 0 ? dict_of(self) : nullptr;
    // A combined table's entries are its own; never write into shared keys.
    if (!dict || reinterpret_cast<PyDictObject*>(dict)->ma_keys->dk_refcnt != 1) return false;
    // As a store keeps it: a dict that may hold a value the collector follows is tracked.
    if (PyObject_IS_GC(value) && (!PyTuple_CheckExact(value) || PyObject_GC_IsTracked(value)) &&
        !PyObject_GC_IsTracked(dict))
        PyObject_GC_Track(dict);
    PyDictUnicodeEntry& slot = entries_of(dict)[entry];
    PyObject* old = slot.me_value;
    slot.me_value = Py_NewRef(value);
    Py_DECREF(old);
    agrees_with_public(self, names_[field].ptr(), value, "dict entry store");
    return true;
}

[[gnu::always_inline]] inline bool InlineStore::store(PyObject* self, size_t field, PyObject* value) const {
    int position = position_in(self, field);
    if (position < 0) return false;
    PyDictValues* values = values_of(self);
    PyObject* old = values->values[position];
    Py_INCREF(value);
    values->values[position] = value;
    if (old)
        Py_DECREF(old);
    else
        _PyDictValues_AddToInsertionOrder(values, position);
    agrees_with_public(self, names_[field].ptr(), value, "inline store");
    return true;
}

// The ordinary store, and where it put the value.
void InlineStore::set_and_learn(PyObject* self, size_t field, PyObject* value) const {
    PyDictValues* values = values_of(self);
    int count_before = values ? order_count(values) : -1;
    status(PyObject_SetAttr(self, names_[field].ptr(), value));
    if (values && values_of(self) == values) learn(self, field, value, count_before);
}

[[gnu::always_inline]] inline bool InlineStore::store_all(PyObject* obj,
                                                          std::span<PyObject* const> values) const {
    // One check for every field: what position_in asks of each.
    bool known = values.size() == names_.size() && !values.empty() && position_in(obj, 0) >= 0 &&
                 order_count(values_of(obj)) == 0;
    Py_ssize_t bound = known ? least_length(shared_keys(type_)) : 0;
    for (std::size_t i = 0; known && i < values.size(); ++i)
        known = position_[i] >= 0 && position_[i] < bound;
    if (known) {
        PyDictValues* array = values_of(obj);
        for (std::size_t i = 0; i < values.size(); ++i) {
            array->values[position_[i]] = Py_NewRef(values[i]);
            _PyDictValues_AddToInsertionOrder(array, position_[i]);
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            agrees_with_public(obj, names_[i].ptr(), values[i], "inline store");
        return true;
    }
    return false;
}

[[gnu::always_inline]] inline PyObject* InlineStore::get_shortcut(PyObject* self, size_t field) const {
    if (dict_of(self)) {
        int entry = entry_in(self, field);
        if (entry < 0) return nullptr;
        PyObject* value = entries_of(dict_of(self))[entry].me_value;
        agrees_with_public(self, names_[field].ptr(), value, "dict entry read");
        return value;
    }
    int position = position_in(self, field);
    if (position < 0) {
        learn(self, field, nullptr, -1);
        position = position_in(self, field);
    }
    if (position < 0) return nullptr;
    PyObject* value = values_of(self)->values[position];  // nullptr: deleted, the read by name raises
    if (value) agrees_with_public(self, names_[field].ptr(), value, "inline read");
    return value;
}

bool InlineStore::keeps_inline_shortcut(PyObject* self) const { return values_of(self) && !dict_of(self); }

[[gnu::always_inline]] inline int InlineStore::position_in(PyObject* self, size_t field) const {
    if (Py_TYPE(self) != type_ || !type_) return -1;
    // Learnt while attribute access on the class was plain, and the class is unchanged since.
    int position = position_[field];
    if (position < 0 || type_version(type_) != type_tag_ || shared_keys(type_) != keys_) return -1;
    if (!values_of(self) || dict_of(self) || position >= least_length(shared_keys(type_))) return -1;
    return position;
}

void InlineStore::learn(PyObject* self, size_t field, PyObject* value, int count_before) const {
    // A class that takes over attribute access, or a data descriptor of the
    // name, sees every store and read of this field: never inline. (The check
    // also gives an untagged class its tag.)
    unsigned int plain_tag = 0;
    if (!plain_attribute_access(type_, names_[field].ptr(), plain_tag)) return;
    unsigned int tag = type_version(type_);
    if (tag != type_tag_ || shared_keys(type_) != keys_) {
        forget();
        type_tag_ = tag;
        keys_ = shared_keys(type_);
    }
    PyDictValues* values = values_of(self);
    if (tag == 0 || !keys_ || !values || dict_of(self)) return;
    // A new attribute went last in the insertion order; a replaced one (or one
    // only read) kept its key's position.
    int position = value && order_count(values) == count_before + 1
                       ? last_stored(values)
                       : key_position(shared_keys(type_), names_[field].ptr());
    if (position < 0 || position >= least_length(shared_keys(type_))) return;
    if (value ? values->values[position] == value : values->values[position] != nullptr)
        position_[field] = position;
}

// The checks of every dict entry read and store, kept small: a miss goes to find_entry.
[[gnu::always_inline]] inline int InlineStore::entry_in(PyObject* self, size_t field) const {
    if (!holds(self)) return -1;
    auto* dict = reinterpret_cast<PyDictObject*>(dict_of(self));
    if (!dict || dict->ma_values || dict->ma_keys->dk_kind != DICT_KEYS_UNICODE) return -1;
    int hint = entry_[field];
    PyDictKeysObject* keys = dict->ma_keys;
    if (hint >= 0 && hint < keys->dk_nentries &&
        DK_UNICODE_ENTRIES(keys)[hint].me_key == names_[field].ptr() && type_version(type_) == entries_tag_)
        return hint;
    return find_entry(keys, field);
}

int InlineStore::find_entry(void* dict_keys, size_t field) const {
    auto* keys = static_cast<PyDictKeysObject*>(dict_keys);
    PyObject* name = names_[field].ptr();
    unsigned int tag = type_version(type_);
    if (tag != entries_tag_ || tag == 0) {
        entry_.assign(entry_.size(), kUnchecked);
        entries_tag_ = tag;
    }
    int& hint = entry_[field];
    if (hint == kNever) return -1;
    if (hint == kUnchecked) {
        // A class that takes over attribute access, or a data descriptor of
        // the name, sees every read and store; the check also tags an
        // untagged class. A hint is kept only while the class is unchanged.
        unsigned int plain_tag = 0;
        bool plain = plain_attribute_access(type_, name, plain_tag);
        if (tag == 0) return -1;
        if (!plain) {
            hint = kNever;
            return -1;
        }
    }
    PyDictUnicodeEntry* entries = DK_UNICODE_ENTRIES(keys);
    for (Py_ssize_t i = 0; i < keys->dk_nentries; ++i)
        if (entries[i].me_key == name) return hint = int(i);
    hint = int(keys->dk_nentries);  // checked, not there: looked for again next time
    return -1;
}

std::optional<InlineLayout> inline_layout(nb::handle obj) {
    PyObject* self = obj.ptr();
    PyTypeObject* type = Py_TYPE(self);
    if (!kShortcuts || (type->tp_flags & kInlineFlags) != kInlineFlags || !shared_keys(type))
        return std::nullopt;
    InlineLayout layout;
    PyDictKeysObject* keys = shared_keys(type);
    layout.shared_keys_bound = least_length(keys);
    layout.shared_keys_count = keys->dk_nentries;
    layout.has_dict = dict_of(self) != nullptr;
    PyDictValues* values = values_of(self);
    layout.has_values = values != nullptr;
    if (!values) return layout;
    layout.prefix_size = prefix_size(values);
    for (int i = 0; i < order_count(values); ++i) {
        int position = stored_at(values, i);
        layout.store_order.push_back(position);
        layout.stored.push_back(values->values[position]);
    }
    return layout;
}

#else
// Built for another interpreter: no class takes inline stores, so nothing
// below is called but inline_layout.

bool InlineStore::takes_inline_stores(PyTypeObject*) { return false; }
bool InlineStore::store_entry(PyObject*, size_t, PyObject*) const { return false; }
bool InlineStore::store(PyObject*, size_t, PyObject*) const { return false; }
void InlineStore::set_and_learn(PyObject*, size_t, PyObject*) const {}
bool InlineStore::store_all(PyObject*, std::span<PyObject* const>) const { return false; }
PyObject* InlineStore::get_shortcut(PyObject*, size_t) const { return nullptr; }
bool InlineStore::keeps_inline_shortcut(PyObject*) const { return false; }
std::optional<InlineLayout> inline_layout(nb::handle) { return std::nullopt; }
#endif

}  // namespace velmora::py
