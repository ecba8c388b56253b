// Every use the package makes of CPython's private layout and private
// functions, in one place. Nothing outside this unit names them: the engines
// and the modules call what it declares.
//
// One gate decides: built for 3.11 (PY_VERSION_HEX 3.11.x) and running on
// 3.11, and the process started without VELMORA_NO_SHORTCUTS set (read once,
// when a module is imported). Otherwise every shortcut takes its public path;
// the suite runs once that way in CI. Builds configured with
// VELMORA_CHECK_SHORTCUTS (the sanitizer build) check every inline store and
// read and every type look-up against the public read of the same thing and
// abort on a difference.
//
// Inventory, in the order of the file: each shortcut, the invariant it
// relies on, its public path.
//  1. type_version: a type's tp_version_tag while Py_TPFLAGS_VALID_VERSION_TAG
//     is set; the tag changes with every change to the type or its bases and
//     is never reused. Off: 0 ("no tag"), callers look names up each time.
//  2. dict_version: a dict's ma_version_tag (deprecated after 3.11); it
//     changes with every store that changes the dict and is never reused.
//     Off: 0.
//  3. type_lookup: _PyType_Lookup, the MRO look-up through the type cache
//     (borrowed, no error set; tags an untagged type). Off: __mro__ walked
//     over each class's __dict__ as Python code reads them (tp_dict is empty
//     for the builtin classes from 3.12).
//  4. instance_dict: _PyObject_GetDictPtr, the instance's __dict__ slot (a
//     managed dict is made from the inline values first). Off:
//     PyObject_GenericGetDict, kept by the instance.
//  5. resize_bytes: _PyBytes_Resize of a bytes object nobody else sees yet.
//     Off: a new bytes object of the size, the data copied.
// Not a shortcut, needed on every version (no public call before 3.13):
//  6. interpreter_finalizing: _Py_IsFinalizing (public Py_IsFinalizing from 3.13).
// The inline stores (InlineStore), shortcuts again:
//  7. Stores into and reads from an instance's inline values (3.11 keeps a
//     managed-dict instance's attributes in a values array behind the object,
//     at the positions of the class's shared keys, until a dict is made), as
//     the interpreter's specialised attribute store and load do, while the
//     class has no descriptor of the name and leaves attribute access
//     generic. Relies on: the values pointer at word -4 and the dict at word
//     -3 before the object; the insertion-order bytes before the array (-1
//     prefix size, -2 count, then positions); a shared key's entry index
//     being its value's position; every live array holding at least the
//     shared keys' entries + usable room, a sum that never grows
//     (ht_cached_keys). A record just made (a count of 0 stored) takes every
//     field at once when all their positions are known. Off: setattr /
//     getattr by name.
//  8. Once an instance has a dict (a record with more fields than a class
//     shares keys for, or one whose dict was asked for): a field is read at
//     the dict entry where its key was last found, as the interpreter's
//     attribute load with a hint does, while the dict is combined with str
//     keys only and that entry holds the same key object; under the same
//     conditions a record nobody else has seen yet (just made, not handed
//     out) has the entry's value replaced in place. Relies on: the dict's
//     ma_keys / ma_values, the keys' dk_kind, dk_nentries and entries after
//     the index table; a live entry holds its value, a deleted one no key;
//     nobody can have read the version tag of a dict nobody has seen, so it
//     may keep it (the interpreter's counter is not exported). A value the
//     collector follows makes the dict tracked, as a store does. Off: setattr
//     / getattr by name.
// Interpreter-private names the stream link uses through public calls (no
// layout, so not in this unit; listed so that a new interpreter is checked
// for them too):
//  9. The exit hook that closes the live links when a script's exit is
//     interrupted or the script failed replaces threading._shutdown, which
//     the interpreter looks up by name and calls to wait for non-daemon
//     threads before it finalizes. It notes the script's outermost frame
//     through sys._current_frames, with the collector off: 3.11's holds the
//     thread-list lock while it makes frame objects, and a collection there
//     may let the GIL go to a thread that then waits for that lock.
// 10. Whether the script ended by raising: the noted frame's f_lasti indexes
//     its code's co_code, and an instruction other than RETURN_VALUE there
//     means an exception left the frame (3.11's bytecode: f_lasti is a byte
//     offset, RETURN_VALUE ends a frame that returns).
//
// tests/test_interpreter_layout.py checks the facts above at run time
// against public reads, so a changed interpreter fails a test instead of
// corrupting memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "py/common.hpp"

namespace velmora::py {

// Whether the shortcuts are on in this process.
bool shortcuts_on();

// 1, 2: version tags; 0 means none (the caller looks up again). GIL held.
unsigned int type_version(PyTypeObject* type);
uint64_t dict_version(PyObject* dict);

// 3: `type`'s attribute `name` along its MRO, as attribute look-up finds it
// (borrowed, or nullptr with no error set). GIL held.
PyObject* type_lookup(PyTypeObject* type, PyObject* name);

// Attribute access to `name` on instances of `type` reaches the instance's
// __dict__: the generic getattr and setattr, and no data descriptor (property,
// slot) of `name` along the MRO. `checked_tag`, kept by the caller: the
// class's version when this last held; while the class keeps that version
// the answer costs a compare (any change to the class, its bases or their
// slots changes it). GIL held.
// `Access::read`: only getattr need be the generic one (a caller that reads).
enum class Access { read, read_and_store };
bool plain_attribute_access(PyTypeObject* type, PyObject* name, unsigned int& checked_tag,
                            Access access = Access::read_and_store);
// The same for every name but __dict__ and __weakref__ (a record class),
// kept for the few classes last asked about until they change; false while
// the class has no version tag. GIL held.
bool plain_attribute_access(PyTypeObject* type);

// 4: the instance's __dict__ (borrowed: the instance keeps it), made if need
// be; nullptr, no error set, for an instance without one. GIL held.
PyObject* instance_dict(PyObject* obj);

// The slot of an instance's __dict__ when its class keeps it at a fixed
// offset (extension classes with dynamic attributes), for tp_traverse and
// tp_clear, which must not make one; else nullptr. Public layout.
PyObject** fixed_dict_slot(PyObject* obj);

// 5: resizes the new bytes object `*bytes`, which nothing else references
// yet; raises on failure (then *bytes is released and null). GIL held.
void resize_bytes(PyObject** bytes, Py_ssize_t size);

// 6: the interpreter is shutting down. Any thread, GIL or not.
bool interpreter_finalizing();

// 7, 8: the inline stores of one class, field by field (fields numbered by
// the caller, named by `names`), and the entries of an instance dict. GIL held.
class InlineStore {
public:
    InlineStore() = default;
    InlineStore(nb::handle type, std::vector<nb::str> names);

    // Sets field `field` of `self` to `value` as setattr does. `unseen`:
    // `self` was just made and nobody else holds it or its dict yet.
    void set(nb::handle self, size_t field, nb::handle value, bool unseen = false) const;
    // Sets every field, in order, of `self`, just made with nothing stored
    // yet: as set() for each field in turn, but at once while every field's
    // position is known.
    void set_all(nb::handle self, std::span<PyObject* const> values) const;
    // Field `field` of `self` where its inline value or its dict's entry
    // holds it (borrowed); nullptr, nothing done, where the caller must read
    // it by name.
    PyObject* get(PyObject* self, size_t field) const;
    // Field `field` of `self`: where get() finds it, else by name as getattr
    // reads it (raises as getattr does).
    nb::object read(nb::handle self, size_t field) const;
    // The field named `name` (an interned str of `names`), or -1.
    int field_of(PyObject* name) const {
        if (index_.empty()) return -1;
        for (std::size_t at = index_slot(name, index_.size());; at = (at + 1) & (index_.size() - 1)) {
            if (index_[at].first == name) return index_[at].second;
            if (!index_[at].first) return -1;
        }
    }
    const nb::str& name(size_t field) const { return names_[field]; }
    // `self` is an instance of exactly the class whose fields this stores.
    bool holds(PyObject* self) const { return type_ && Py_TYPE(self) == type_; }
    // ... and keeps its attributes in its inline values (it has no dict).
    bool keeps_inline(PyObject* self) const;

    // Whether inline stores are on in this process.
    static bool enabled();

private:
    static std::size_t index_slot(PyObject* name, std::size_t size) {
        auto bits = reinterpret_cast<std::uintptr_t>(name);
        return std::size_t((bits * 0x9E3779B97F4A7C15ull) >> 40) & (size - 1);
    }
    // The shortcut half. Whether instances of `type` keep inline values.
    static bool takes_inline_stores(PyTypeObject* type);
    // The inline store itself: false (nothing done) unless `self` is an
    // instance of exactly the class, the class's version and shared keys are
    // those the field's position was learnt under, and it has no dict.
    bool store(PyObject* self, size_t field, PyObject* value) const;
    // set_all's store of every field at once; false, nothing done, unless
    // every position is known and nothing is stored yet.
    bool store_all(PyObject* self, std::span<PyObject* const> values) const;
    // The ordinary store of an instance of the class, learning where it went.
    void set_and_learn(PyObject* self, size_t field, PyObject* value) const;
    // get() and keeps_inline() of an instance of the class.
    PyObject* get_shortcut(PyObject* self, size_t field) const;
    bool keeps_inline_shortcut(PyObject* self) const;
    // The field's position in `self`'s values when the above holds, else -1.
    int position_in(PyObject* self, size_t field) const;
    // Where field `field` is kept inline: after an ordinary store of `value`
    // (`count_before`: the insertion order's count before it), or from the
    // class's shared keys when `value` is nullptr (a read).
    void learn(PyObject* self, size_t field, PyObject* value, int count_before) const;
    void forget() const;
    // The entry of field `field` in `self`'s dict, or -1 (no dict, another
    // kind of dict, a data descriptor of the name, the key not there).
    int entry_in(PyObject* self, size_t field) const;
    int find_entry(void* dict_keys, size_t field) const;
    bool store_entry(PyObject* self, size_t field, PyObject* value) const;

    PyTypeObject* type_ = nullptr;
    std::vector<nb::str> names_;
    std::vector<std::pair<PyObject*, int>> index_;  // open addressing by the names' addresses
    // What the positions below were learnt under; used with the GIL held.
    mutable unsigned int type_tag_ = 0;
    mutable const void* keys_ = nullptr;  // the class's shared keys
    mutable std::vector<int> position_;   // by field; -1: not known
    // By field: the dict entry its key was last found at; kUnchecked until the
    // class (at entries_tag_) is known to have no data descriptor of the name,
    // kNever when it has one.
    static constexpr int kUnchecked = -1, kNever = -2;
    mutable unsigned int entries_tag_ = 0;
    mutable std::vector<int> entry_;
};

// What the inline store relies on, read from `obj` as the shortcuts read it:
// for the layout test, which compares it with public reads. Nothing when the
// shortcuts are off or `obj`'s class keeps no inline values. GIL held.
struct InlineLayout {
    bool has_values = false;           // the values array is there
    bool has_dict = false;             // a dict has been made
    std::vector<int> store_order;      // the positions stored, in store order
    std::vector<PyObject*> stored;     // what each holds (borrowed)
    int prefix_size = 0;               // the insertion-order prefix's size byte
    Py_ssize_t shared_keys_bound = 0;  // shared keys' entries + usable room
    Py_ssize_t shared_keys_count = 0;  // shared keys' entries
};
std::optional<InlineLayout> inline_layout(nb::handle obj);

}  // namespace velmora::py
