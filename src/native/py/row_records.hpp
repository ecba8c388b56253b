// How a record module lends its C++ row constructors to its client module:
// the client builds records straight from frame fields, with no Python list
// in between. The table travels in a capsule attribute of the record module.
#pragma once

#include <span>
#include <string_view>

#include "py/common.hpp"

namespace velmora::py {

class RowRecords {
public:
    virtual ~RowRecords() = default;
    // GIL held. A new reference to record number `kind` (the module's own
    // numbering) built from UTF-8 fields, and `key`, the fields its package
    // shares with its other rows (empty where the protocol has none), or
    // nullptr with a Python error set, the error the record's Python
    // constructor would raise for that row.
    virtual PyObject* build(size_t kind, std::span<const std::string_view> fields,
                            std::span<const std::string_view> key) const noexcept = 0;
};

// Sets `module._row_records` to a capsule of `records` (which must outlive it).
void export_row_records(nb::module_ module, const RowRecords* records);

// The table exported by `module`; raises when it has none.
const RowRecords& import_row_records(nb::handle module);

}  // namespace velmora::py
