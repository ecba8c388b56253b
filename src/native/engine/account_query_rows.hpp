// Records of the account service: each is built from one reply row, a JSON
// object keyed "TAG0", "TAG1", ... in the record's field order, and holds
// typed values (int, float, text) so that margin figures can be computed
// with directly.
#pragma once

#include <span>

#include "py/record.hpp"

namespace velmora::engine {

enum class TagValue { text, real, integer };

struct TagField {
    const char* name;
    TagValue value;
};

struct TagRecordLayout {
    const char* name;
    const char* doc;
    std::span<const TagField> fields;
};

// Defines the dataclass `layout.name` in `m`, whose __init__(self, row) reads
// row["TAG<i>"] for field i. A missing key raises KeyError; a value that is
// not of the field's kind raises ValueError or TypeError naming the field.
// Empty text and null read as "" or zero; numbers given as text are parsed
// as float() and int() parse them.
py::RecordType define_tag_record(nb::module_ m, const TagRecordLayout& layout);

// A response record of the account books: `ok`, `error`, `data`, built by
// keyword; `data` defaults to None when `data_optional`.
struct ResponseRow {
    const char* name;
    const char* doc;
    const char* data_annotation;
    bool data_optional = false;
};

// Defines a record module's classes: its row records, then its responses.
// The module takes `Common` and its neighbours (every public name of
// velmora.core.common), `dataclass` and the `typing` names of the
// annotations, which are then replaced by the types they name, so that
// dataclasses.fields() reports real types.
void define_account_records(nb::module_ m, std::span<const TagRecordLayout> records,
                            std::span<const ResponseRow> responses);

}  // namespace velmora::engine
