// Arguments of helpers and frame builders, checked as the interpreter's own
// operations would check them, and the UTF-8 field joining of request bodies.
// Every view returned stays valid while the argument object lives.
//
// What a user passes to a public operation is taken once, where the call
// enters, as one of the package's own kinds: an exact str, int, float or
// Decimal. A str subclass (a str-based Enum member) becomes a plain str then,
// so no later hash, comparison or text form runs the user's Python code, and
// a value of another kind is refused in words that name the argument.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "py/common.hpp"
#include "py/text.hpp"

namespace velmora::py {

// The bytes of a bytes or bytearray argument `name`; TypeError otherwise.
std::string_view bytes_argument(nb::handle value, const char* name);

// A head or code argument `name`: exactly one byte (bytes or bytearray);
// TypeError for another kind, ValueError for another length.
unsigned char byte_argument(nb::handle value, const char* name);

// Texts encoded UTF-8 and joined by the byte 0x01, as request bodies carry
// them. A text holding U+0001 would shift every field after it: ValueError.
nb::bytes join_text_fields(std::span<const nb::handle> fields);

// -- taking a user's value as the package's own kind (GIL held; none of these
// runs Python code) --

// The refusal of argument `name` that should be `kind` ("文字", "數字", ...):
// "值的型別不符: <name> 應為<kind>".
std::string kind_refusal(const char* name, const char* kind);
// Raises TypeError with that refusal.
[[noreturn]] void refuse_kind(const char* name, const char* kind);

// An exact str of the same text for a str or a str subclass; invalid else.
nb::object own_text(nb::handle value);

// An exact int, float or Decimal of the same value for a finite number that
// is not a bool (subclasses included); invalid else.
nb::object own_number(nb::handle value);

// The exact int of a finite number without a fraction (a whole float or
// Decimal included, a bool not); invalid else.
nb::object own_whole_number(nb::handle value);

// Whether `text` is a plain decimal number: a sign, digits, at most one
// point with digits on one side at least; nothing else, no blanks.
bool is_decimal_text(std::string_view text);

// A text argument as the package keeps it: an exact str for a str or a str
// subclass, the value itself for another kind (which check_texts refuses).
nb::object text_as_given(nb::handle value);

// An argument that must be a text, by its name.
struct TextArgument {
    const char* name;
    nb::handle value;
};

// The refusal of the first argument that is not a str; none when all are.
std::optional<std::string> wrong_text(std::span<const TextArgument> texts);
// Raises it (TypeError).
void check_texts(std::span<const TextArgument> texts);

// A whole-number argument as the package keeps it: an exact str for a text,
// an exact int for an int that is not a bool, the value itself otherwise.
nb::object count_as_given(nb::handle value);

// A text argument `name` as an exact str; anything else is refused.
nb::str text_argument(nb::handle value, const char* name);

// A whole-number argument `name` as an exact int: an int, or a text of one
// (as a count typed into a form reads); anything else is refused.
nb::int_ count_argument(nb::handle value, const char* name);

}  // namespace velmora::py
