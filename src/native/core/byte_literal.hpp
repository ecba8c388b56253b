// The interpreter's literal forms of bytes and of ASCII text, b'...' (the
// frame lines of the order log) and '...' (the text fields of a record's
// text form), written without building the Python objects first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Appends repr(bytes(data)) as the interpreter writes it: single quotes unless
// the data holds a single quote and no double quote; backslash, the quote,
// tab, newline and carriage return escaped by letter; other bytes outside
// printable ASCII as \xhh.
void append_byte_literal(std::string& out, std::string_view data);

// Appends repr(text) for a text of ASCII characters alone, which the
// interpreter writes by the same rules, without the b.
void append_ascii_repr(std::string& out, std::string_view ascii);

// The most repr() of `size` ASCII characters takes: each escaped, and the quotes.
constexpr std::size_t ascii_repr_room(std::size_t size) { return 2 + 4 * size; }

// Writes repr(ascii) at `p`, which has ascii_repr_room(ascii.size()) bytes;
// returns the end.
char* write_ascii_repr(char* p, std::string_view ascii);

}  // namespace velmora
