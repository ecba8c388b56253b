// Records of the account service: each is built from one reply row, a JSON
// object keyed "TAG0", "TAG1", ... in the record's field order, and holds
// typed values (int, float, text) so that margin figures can be computed
// with directly.
#pragma once

#include <span>

#include "py/columns.hpp"

namespace velmora::engine {

// Defines the dataclass `layout.name` in `m`, whose __init__(self, row) reads
// column i from row["TAG<i>"] (i its place, or the position it gives). A
// missing key raises KeyError; a value that is not of the column's kind
// raises ValueError or TypeError naming the field. Empty text and null read
// as "" or zero; numbers given as text are parsed as float() and int() parse
// them.
py::RecordType define_tag_record(nb::module_ m, const py::ColumnLayout& layout);

// Defines a record module's classes: its row records, then its responses.
// The module takes `Common` and its neighbours (every public name of
// velmora.core.common), `dataclass` and the `typing` names of the
// annotations, which are then replaced by the types they name, so that
// dataclasses.fields() reports real types.
void define_account_records(nb::module_ m, std::span<const py::ColumnLayout> records,
                            std::span<const py::ResponseLayout> responses);

}  // namespace velmora::engine
