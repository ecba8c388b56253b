// Decimal numbers in the text forms that Python's float() and int() accept,
// for ASCII text. A form this parser does not take is reported as nothing, so
// the caller can hand the text to the interpreter (non-ASCII digits, errors).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// `text` without the leading and trailing ASCII characters that str.strip()
// removes (blank, \t \n \v \f \r and the separators 0x1C-0x1F).
std::string_view strip_ascii(std::string_view text) noexcept;

// float() of stripped ASCII text: [sign] digits with single underscores
// between digits, optional fraction and exponent, or inf / infinity / nan in
// any case. Out-of-range values become +-inf or +-0.0 as float() gives them.
std::optional<double> parse_float_text(std::string_view text);

// int() in base 10 of stripped ASCII text: [sign] digits with single
// underscores between digits.
struct DecimalInteger {
    std::optional<int64_t> value;  // set when the number fits in 64 bits
    std::string digits;            // otherwise: sign and digits, underscores removed
};
std::optional<DecimalInteger> parse_integer_text(std::string_view text);

}  // namespace velmora
