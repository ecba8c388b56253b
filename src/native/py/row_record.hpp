// Records built from one row of a quote stream (the texts of one package
// split at '@'): every field reads one row position as is, as a float or as
// an integer. The same table serves the Python constructor, which reads a
// list through the module's `Common`, and the C++ fast path, which reads the
// fields straight from the frame bytes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "py/inline_values.hpp"
#include "py/record.hpp"
#include "py/text.hpp"

namespace velmora::py {

enum class Cell { text, real, integer, computed };

struct Column {
    const char* name;
    const char* annotation;
    int position;  // row position (unused for computed fields)
    Cell cell;
};

// The place of field `name` in a column table, found when the table is compiled.
constexpr size_t column_index(std::span<const Column> columns, std::string_view name) {
    for (size_t i = 0; i < columns.size(); ++i)
        if (name == columns[i].name) return i;
    throw "no such column";  // a compile-time error where the result is a constant
}

// Row positions as Python values; a missing position raises IndexError
// ("list index out of range"), as indexing the row list does.
class RowReader {
public:
    virtual ~RowReader() = default;
    virtual size_t size() const = 0;
    virtual nb::object text(size_t i) const = 0;
    virtual nb::object real(size_t i) const = 0;
    virtual nb::object integer(size_t i) const = 0;
    // The field's UTF-8 bytes when the row holds bytes (none for a list).
    virtual std::optional<std::string_view> bytes(size_t) const { return std::nullopt; }
};

class RowRecordType;
class FieldRow;
// Sets the computed fields once the table's fields are set.
using FinishRow = void (*)(const RowRecordType& type, nb::handle self, const RowReader& row);

struct RowRecordLayout {
    const char* name;
    const char* doc;
    std::span<const Column> columns;
    FinishRow finish = nullptr;
};

class RowRecordType {
public:
    // Defines the dataclass in `m`; its __init__(data) takes exactly a list
    // and reads it through `m.Common`, looked up at every call.
    static RowRecordType define(nb::module_ m, const RowRecordLayout& desc);

    const RecordType& record() const { return record_; }
    RecordType& record() { return record_; }
    void fill(nb::handle self, const RowReader& row) const;
    // The same for frame fields, the hot path: no virtual call per field.
    void fill(nb::handle self, const FieldRow& row) const;
    // Sets field i of a record being filled (inline where it can).
    void set(nb::handle self, size_t i, nb::handle value) const { inline_.set(self, i, value); }

private:
    template <typename Row>
    void fill_row(nb::handle self, const Row& row) const;
    // The text of a field, shared with the previous record when its bytes
    // are the same (a product's id and times repeat from push to push).
    template <typename Row>
    nb::object text(size_t column, const Row& row) const;

    struct LastText {
        std::string bytes;
        nb::object text;
    };

    RecordType record_;
    InlineStore inline_;
    std::vector<Column> columns_;
    FinishRow finish_ = nullptr;
    mutable std::vector<LastText> last_text_;  // per column; used with the GIL held
};

// Reads a row given as a Python list, converting through `m.Common`.
class ListRow final : public RowReader {
public:
    ListRow(nb::handle module, nb::handle list) : module_(module), list_(list) {}
    size_t size() const override;
    nb::object text(size_t i) const override;
    nb::object real(size_t i) const override;
    nb::object integer(size_t i) const override;

private:
    nb::object convert(const char* how, size_t i) const;
    nb::handle module_, list_;
};

// Reads a row given as a Python list, converting as float() and int() do.
class BuiltinListRow final : public RowReader {
public:
    explicit BuiltinListRow(nb::handle list) : list_(list) {}
    size_t size() const override { return (size_t)PyList_GET_SIZE(list_.ptr()); }
    nb::object text(size_t i) const override;
    nb::object real(size_t i) const override;
    nb::object integer(size_t i) const override;

private:
    nb::handle list_;
};

// Reads a row given as UTF-8 views of a frame: `lead` (fields a package's
// rows share), then `fields`. Plain ASCII numbers convert in C++; anything
// else goes to the given parse_float / parse_number, so the results are the
// ones those functions give.
class FieldRow final : public RowReader {
public:
    FieldRow(std::span<const std::string_view> lead, std::span<const std::string_view> fields,
             nb::handle parse_float, nb::handle parse_number)
        : lead_(lead), fields_(fields), parse_float_(parse_float), parse_number_(parse_number) {}
    size_t size() const override { return lead_.size() + fields_.size(); }
    nb::object text(size_t i) const override;
    nb::object real(size_t i) const override;
    nb::object integer(size_t i) const override;
    std::optional<std::string_view> bytes(size_t i) const override { return at(i); }

private:
    std::string_view at(size_t i) const;
    std::span<const std::string_view> lead_, fields_;
    nb::handle parse_float_, parse_number_;
};

// Replaces annotation texts by the objects they name in `globals` (in
// __annotations__ and in the dataclass fields), so that
// dataclasses.fields() reports real types.
void evaluate_annotations(nb::handle cls, nb::handle globals);

}  // namespace velmora::py
