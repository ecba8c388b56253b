// How a record module lends its C++ row constructors to its client module:
// the client builds records straight from frame fields, with no Python list
// in between. The table travels in a capsule attribute of the record module.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "py/common.hpp"
#include "py/row_record.hpp"

namespace velmora::py {

class RowRecords {
public:
    virtual ~RowRecords() = default;
    // GIL held. A new reference to record number `kind` (the module's own
    // numbering) built from the UTF-8 fields of a row, and `key`, the fields
    // its package shares with its other rows (not present where the protocol
    // has none), or nullptr with a Python error set, the error the record's
    // Python constructor would raise for that row. `found` is scratch room
    // for the fields as they are found (the caller's, reused).
    virtual PyObject* build(size_t kind, const FieldSpan& fields, const FieldSpan& key,
                            std::vector<std::string_view>& found) const noexcept = 0;
};

// How a record module converts its number fields.
enum class Converters {
    common,    // through the module's `Common.parse_float` / `parse_number`, looked up at call time
    builtins,  // as float() and int() do
};

// The row records of one record module, numbered in the order it defines
// them. Records are filled from the frame bytes in C++. With `Common`
// converters, that holds while the module's `Common` (and its two
// converters) are the ones it imported; once a user replaces them, every
// record goes through its Python constructor, so the replacement is honoured
// from the next record on.
class RowRecordModule : public RowRecords {
public:
    // Binds the module; with Common converters, captures the `Common` it
    // imported (call after the star import).
    void bind(nb::module_ m, Converters converters = Converters::common);
    nb::module_ module() const { return nb::borrow<nb::module_>(module_); }

    // Defines record `kind` in the module, with an __init__(data) that takes
    // exactly a list and reads it through the module's `Common`; `finish`
    // sets its computed columns. `data_annotated`: the constructor's
    // signature shows `data: 'list'`.
    const RowRecordType& define(size_t kind, const ColumnLayout& layout, FinishRow finish = nullptr,
                                bool data_annotated = false);
    const RowRecordType& type(size_t kind) const { return types_.at(kind); }

    PyObject* build(size_t kind, const FieldSpan& fields, const FieldSpan& key,
                    std::vector<std::string_view>& found) const noexcept override;

protected:
    // The record through its Python constructor (`Common` was replaced).
    // Records that take a key override it; `fill` reads the first
    // `key_count` fields of the key first, then the row's.
    virtual nb::object build_in_python(const RowRecordType& type, const FieldSpan& fields,
                                       const FieldSpan& key) const;
    virtual void fill(const RowRecordType& type, nb::handle self, const FieldSpan& fields,
                      const FieldSpan& key, std::vector<std::string_view>& found) const;
    // Fills `self` from the row, its first `key_count` key fields first.
    void fill_row(const RowRecordType& type, nb::handle self, const FieldSpan& fields, const FieldSpan& key,
                  size_t key_count, std::vector<std::string_view>& found) const;

private:
    nb::handle class_entry(const nb::object& name) const;
    // Checked at every record: by the version tags of the module dict and of
    // `Common` (py/interpreter_internals.hpp) while neither has changed, else by
    // looking the names up.
    bool common_unchanged() const;
    bool common_entries_unchanged() const;

    // The version tags `Common` was last found unchanged under; any store
    // into the module dict or the class gives a new tag.
    struct SeenTags {
        bool valid = false;
        uint64_t module_dict = 0;
        unsigned int common_type = 0;
    };
    mutable SeenTags seen_;  // used with the GIL held

    std::vector<RowRecordType> types_;
    nb::object module_;
    Converters converters_ = Converters::common;
    nb::object common_, parse_float_entry_, parse_number_entry_, parse_float_, parse_number_;
    nb::object common_name_, parse_float_name_, parse_number_name_;
};

// Sets `module._row_records` to a capsule of `records` (which must outlive it).
void export_row_records(nb::module_ module, const RowRecords* records);

// The table exported by `module`; raises when it has none.
const RowRecords& import_row_records(nb::handle module);

}  // namespace velmora::py
