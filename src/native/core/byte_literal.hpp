// The interpreter's literal form of a bytes value, b'...' (the frame lines of
// the order log), written without building the Python object first.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Appends repr(bytes(data)) as the interpreter writes it: single quotes unless
// the data holds a single quote and no double quote; backslash, the quote,
// tab, newline and carriage return escaped by letter; other bytes outside
// printable ASCII as \xhh.
void append_byte_literal(std::string& out, std::string_view data);

}  // namespace velmora
