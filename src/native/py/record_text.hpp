// The text of a record made by a dataclass, written in C++: what str(record)
// gives while the class keeps the __repr__ and __str__ it was made with and
// every field holds a plain value (str, int, float, bool, None) or a list or
// dict of them as a JSON reply decodes to, whose repr runs no user code.
// GIL held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "py/common.hpp"
#include "py/gil.hpp"
#include "py/interpreter_internals.hpp"

namespace velmora::py {

// A text kept up to `limit` bytes, of which the rest is only counted: a log
// line that will be cut anyway need not hold what its cut leaves out. While
// a long text is written into it, other threads get the interpreter now and
// then, between two items of a list.
class CutText {
public:
    explicit CutText(std::size_t limit) : limit_(limit) {}

    void append(const char* data, std::size_t size) {
        if (kept_.size() < limit_) kept_.append(data, std::min(size, limit_ - kept_.size()));
        size_ += size;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }

    const std::string& kept() const { return kept_; }
    // Of the whole text, what was kept and what was left out.
    std::size_t size() const { return size_; }

    // Lets other threads run when they have waited long enough. The caller
    // holds a reference to every object it will read again.
    void between_items() { turns_.now_and_then(); }

    // Back to `size` bytes (fewer than now), as before a text that failed.
    void rewind(std::size_t size);

private:
    std::string kept_;
    std::size_t limit_;
    std::size_t size_ = 0;
    GilTurns turns_;
};

class RecordText {
public:
    // Learns `type`'s fields and its repr as they are now (at module init,
    // before a user can replace them); a type that is no dataclass is not learnt.
    void learn(nb::handle type);

    // Appends str(obj) as UTF-8 to `out`; false, `out` as it was, when str()
    // must be called for it instead.
    bool append(std::string& out, nb::handle obj) const;
    bool append(CutText& out, nb::handle obj) const;

private:
    template <typename Out>
    bool append_to(Out& out, nb::handle obj) const;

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
