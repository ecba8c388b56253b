// The one way a record's fields are written down: each field's name, the kind
// of value it holds and where that value comes from. Quote, order and account
// records are all tables of columns; each record family's reader takes a value
// from its own source (a row of a quote frame, the "TAG<i>" key of an account
// reply, a position of an order body) and converts it by the column's kind.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "py/record.hpp"

namespace velmora::py {

// What a field holds, which is also how it is annotated.
enum class Kind : unsigned char {
    text,          // str
    integer,       // int: a whole number
    real,          // float: a decimal
    flag,          // bool
    real_list,     // List[float]
    integer_list,  // List[int]
};

// How a field's value is taken from its source.
enum class Read : unsigned char {
    converted,  // converted to the field's kind
    as_sent,    // the source's text, whatever the kind
    stripped,   // the source's text without surrounding blanks
    computed,   // not read: the record's own code sets it
};

// A source position that is the column's own place in its table.
inline constexpr int kOwnPlace = -1;

struct Column {
    const char* name;
    Kind kind;
    int at = kOwnPlace;  // the position of the value in the source
    Read read = Read::converted;

    // The source position of this column, found at `place` in its table.
    constexpr std::size_t position(std::size_t place) const { return at < 0 ? place : std::size_t(at); }
};

// A column the record's own code sets.
constexpr Column computed(const char* name, Kind kind) { return {name, kind, kOwnPlace, Read::computed}; }
// A column that keeps the text at its own place, whatever its kind.
constexpr Column as_sent(const char* name, Kind kind) { return {name, kind, kOwnPlace, Read::as_sent}; }

constexpr const char* annotation(Kind kind) {
    switch (kind) {
        case Kind::integer:
            return "int";
        case Kind::real:
            return "float";
        case Kind::flag:
            return "bool";
        case Kind::real_list:
            return "List[float]";
        case Kind::integer_list:
            return "List[int]";
        default:
            return "str";
    }
}

// The place of field `name` in a column table, found when the table is compiled.
constexpr std::size_t column_index(std::span<const Column> columns, std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (name == columns[i].name) return i;
    throw "no such column";  // a compile-time error where the result is a constant
}

// Tables built from runs: concat(a, b, ...) joins arrays of one kind, so a run
// that several tables share is written once.
template <typename T, std::size_t... N>
constexpr std::array<T, (N + ...)> concat(const std::array<T, N>&... parts) {
    std::array<T, (N + ...)> out{};
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + at), at += N), ...);
    return out;
}

// A table of one row per name, each made by `row(name)`: a run of names that
// tables of several kinds share, written once.
template <std::size_t N, typename Row>
constexpr auto rows_of(const std::array<const char*, N>& names, Row row) {
    std::array<decltype(row(names[0])), N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = row(names[i]);
    return out;
}

// What a record's fields start with when it is made without values.
enum class Defaults : unsigned char {
    none,         // nothing: every field is required
    empty,        // '', 0, 0.0, False, an empty list
    empty_input,  // the same, but 0 for a decimal too: the records a user fills in
};

// A record described by its columns.
struct ColumnLayout {
    const char* name;
    const char* doc;
    std::span<const Column> columns;
    Defaults defaults = Defaults::none;
};

// The Python literal a field of `kind` starts with under `defaults`.
constexpr const char* default_literal(Kind kind, Defaults defaults) {
    if (defaults == Defaults::none) return nullptr;
    switch (kind) {
        case Kind::integer:
            return "0";
        case Kind::real:
            return defaults == Defaults::empty_input ? "0" : "0.0";
        case Kind::flag:
            return "False";
        case Kind::real_list:
        case Kind::integer_list:
            return "[]";
        default:
            return "''";
    }
}

// The declaration of the columns' fields, annotated by kind.
inline std::vector<Field> declared_fields(std::span<const Column> columns,
                                          Defaults defaults = Defaults::none) {
    std::vector<Field> fields;
    for (const Column& c : columns)
        fields.push_back({c.name, annotation(c.kind), default_literal(c.kind, defaults)});
    return fields;
}

// Defines the dataclass of `layout` in `m`, its fields declared as above.
inline RecordType define_record(nb::module_ m, const ColumnLayout& layout) {
    return RecordType::define(m, {layout.name, layout.doc, declared_fields(layout.columns, layout.defaults)});
}

}  // namespace velmora::py
