// Exact conversion of plain decimal texts, the common shape of quote fields.
// Only texts whose value is beyond doubt are taken (digits with an optional
// sign, point and exponent, no blanks); the caller hands anything else to the
// general number parser, so both always agree. No Python.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// "[+-]?(d+[.d*]|.d+)([eE][+-]?d+)?", correctly rounded; none otherwise or
// when the value overflows or underflows a double.
std::optional<double> plain_double(std::string_view text);

// "[+-]?d+" within the range of int64; none otherwise.
std::optional<int64_t> plain_int(std::string_view text);

}  // namespace velmora
