// Arguments of helpers and frame builders, checked as the interpreter's own
// operations would check them, and the UTF-8 field joining of request bodies.
// Every view returned stays valid while the argument object lives.
#pragma once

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

}  // namespace velmora::py
