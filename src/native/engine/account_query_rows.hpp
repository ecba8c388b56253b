// Records of the account service: each is built from one reply row, a JSON
// object keyed "TAG0", "TAG1", ... in the record's field order, and holds
// typed values (int, float, text) so that margin figures can be computed
// with directly.
#pragma once

#include <span>

#include "py/record.hpp"

namespace velmora::py {

enum class TagValue { text, real, integer };

struct TagField {
    const char* name;
    TagValue value;
};

struct TagRecordSpec {
    const char* name;
    const char* doc;
    std::span<const TagField> fields;
};

// Defines the dataclass `spec.name` in `m`, whose __init__(self, row) reads
// row["TAG<i>"] for field i. A missing key raises KeyError; a value that is
// not of the field's kind raises ValueError or TypeError naming the field.
// Empty text and null read as "" or zero; numbers given as text are parsed
// as float() and int() parse them.
RecordType define_tag_record(nb::module_ m, const TagRecordSpec& spec);

// The response records of the account books: `ok`, `error`, `data`, built by
// keyword; `data` defaults to None when `data_optional`.
RecordType define_account_response(nb::module_ m, const char* name, const char* doc,
                                   const char* data_annotation, bool data_optional = false);

// What a record module imports: `Common` and its neighbours (every public
// name of velmora.core.common), `dataclass`, and the `typing` names of the
// annotations.
void import_record_names(nb::module_ m);

// Replaces the annotation texts of the module's own dataclasses by the types
// they name, so that dataclasses.fields() reports real types.
void evaluate_record_annotations(nb::module_ m);

}  // namespace velmora::py
