// Records built from one row of a quote stream (the texts of one package
// split at '@'): every column reads one row position as text, as a float or
// as an integer. The same table serves the Python constructor, which reads a
// list through the module's `Common`, and the C++ fast path, which reads the
// fields straight from the frame bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/quote_body.hpp"
#include "py/columns.hpp"
#include "py/interpreter_internals.hpp"
#include "py/record.hpp"
#include "py/text.hpp"

namespace velmora::py {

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

class RowRecordType {
public:
    // Defines the dataclass in `m`, `finish` setting its computed columns.
    static RowRecordType define(nb::module_ m, const ColumnLayout& layout, FinishRow finish = nullptr);

    const RecordType& record() const { return record_; }
    RecordType& record() { return record_; }
    void fill(nb::handle self, const RowReader& row) const;
    // The same for frame fields: no virtual call per field.
    void fill(nb::handle self, const FieldRow& row) const;
    // The hot path: fills `self` from a row where it lies in a frame, the
    // first `lead_count` fields of `lead` (fields a package's rows share)
    // before those of `fields`, converting each field as it is found. `found`
    // is room for the fields where they must be cut first (the caller's,
    // reused). The result, errors included, is the one fill(self, FieldRow)
    // gives for the same fields.
    void fill(nb::handle self, const FieldSpan& lead, size_t lead_count, const FieldSpan& fields,
              std::vector<std::string_view>& found, nb::handle parse_float, nb::handle parse_number) const;
    // Sets field i of a record being filled (inline where it can).
    void set(nb::handle self, size_t i, nb::handle value) const { inline_.set(self, i, value); }

private:
    template <typename Row>
    void fill_row(nb::handle self, const Row& row) const;
    // The text of a field, shared with the previous record when its bytes
    // are the same (a product's id and times repeat from push to push).
    template <typename Row>
    nb::object text(size_t column, const Row& row) const;
    nb::object text(size_t column, std::string_view bytes) const;
    // One pass over the fields, each column stored as its field is found:
    // false where a field needs the converters or the row lacks one (the
    // column by column fill then stores every column again, in the same
    // order, and decides).
    bool fill_as_found(nb::handle self, const FieldSpan& lead, size_t lead_count, const FieldSpan& fields,
                       std::vector<std::string_view>& found, nb::handle parse_float,
                       nb::handle parse_number) const;
    // The values of the shared fields, made again only when their bytes change.
    bool read_lead(const FieldSpan& lead, size_t lead_count) const;

    struct LastText {
        nb::object text;
        std::string bytes;  // of a text that is not plain ASCII (an ASCII str holds its bytes itself)
        std::string_view utf8() const {
            if (PyUnicode_IS_ASCII(text.ptr()))
                return {static_cast<const char*>(PyUnicode_DATA(text.ptr())),
                        size_t(PyUnicode_GET_LENGTH(text.ptr()))};
            return bytes;
        }
        void remember(nb::object made, std::string_view utf8) {
            text = std::move(made);
            if (!PyUnicode_IS_ASCII(text.ptr())) bytes.assign(utf8);
        }
    };

    // How a column is filled, worked out once from its table entry.
    enum class Step : unsigned char { text, real, integer, skip };
    struct Slot {
        Step step;
        unsigned position;
    };

    // The columns in the order fill_as_found fills them, or none where it
    // cannot: they must read the shared fields first, then the row's in
    // the row's order.
    struct OnePass {
        struct Column {
            unsigned index;
            unsigned position;
            Step step;
        };
        size_t lead_count = SIZE_MAX;  // what it was worked out for
        bool usable = false;
        std::vector<Column> lead, row;
    };
    const OnePass* one_pass(size_t lead_count) const;

    // A shared field's value: its text, or the number it holds (a new
    // object is made of it for every record, as a parser makes numbers).
    struct LeadValue {
        Step step = Step::skip;
        nb::object text;
        double real = 0;
        long long integer = 0;
    };
    struct Lead {
        bool valid = false;
        std::string bytes;
        std::vector<LeadValue> values;  // by position
    };

    RecordType record_;
    InlineStore inline_;
    std::vector<Slot> slots_;
    // By row position: the column reading it (-1: none). Empty when some
    // position is read twice: such records are filled column by column.
    std::vector<int> column_at_;
    mutable Lead lead_;         // used with the GIL held
    mutable OnePass one_pass_;  // the last plan worked out
    mutable bool one_pass_busy_ = false;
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

}  // namespace velmora::py
