// Records built from one JSON object of a web reply, and the class-level
// tables that hold them.
#pragma once

#include "py/record.hpp"

namespace velmora::py {

// TypeError unless `value` is exactly a dict (no subclass), in the wording
// argument checks use everywhere: "Argument 'data' has incorrect type (...)".
void require_dict_argument(nb::handle value, const char* argument = "data");

// Defines a record whose `__init__(self, data: dict)` takes exactly a dict and
// stores, in field order, the value under each field's own name, unchanged;
// the first missing key raises KeyError. Dataclass or plain per `desc`.
RecordType define_dict_record(nb::module_ m, const RecordLayout& desc);

// Defines the class `name` (a field-less dataclass, or a plain class) whose one
// class attribute, also named `name`, is a process-wide table (a new dict).
nb::object define_table_holder(nb::module_ m, const char* name, bool dataclass);

}  // namespace velmora::py
