// Decimal numbers in the text forms that Python's float() and int() accept,
// for ASCII text. A form this parser does not take is reported as nothing, so
// the caller can hand the text to the interpreter (non-ASCII digits, errors).
#pragma once

#include <cstddef>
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

// The common form of quote fields, "[sign]digits[.digits]", read in one pass
// over the raw field without building a string: what float() and int() give
// for it. None for any other text (blanks, exponents, underscores, non-ASCII)
// or more than kShortNumber characters, which the parsers above and the
// interpreter decide.
inline constexpr std::size_t kShortNumber = 15;

namespace detail {

// A double holds every integer below 10^15 and every power of ten up to
// 10^15 exactly: one correctly rounded division gives the value float() gives.
inline constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
struct PlainDecimal {
    int64_t digits;
    std::size_t scale;  // digits after the point
    bool negative;
    bool point;
};

// Reads `*p` on as digits into `digits`; where they stop.
inline const char* read_digits(const char* p, const char* end, uint64_t& digits) noexcept {
    for (; p != end; ++p) {
        auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
        if (digit > 9) break;
        digits = digits * 10 + digit;
    }
    return p;
}

// "[sign]digits[.digits]" at the front of [p, end), one digit at least:
// where it stops, or nullptr when none is there. The digits are read into
// `d` as an integer (wrapped past 19 digits) with how many follow the point:
// the caller bounds the length before using them.
inline const char* read_plain_decimal_front(const char* p, const char* end, PlainDecimal& d) noexcept {
    if (p == end) return nullptr;
    d = {0, 0, *p == '-', false};
    if (*p == '-' || *p == '+') ++p;
    const char* first = p;
    uint64_t digits = 0;
    p = read_digits(p, end, digits);
    d.digits = static_cast<int64_t>(digits);
    if (p == end || *p != '.') return p != first ? p : nullptr;
    const char* fraction = ++p;
    p = read_digits(p, end, digits);
    d.digits = static_cast<int64_t>(digits);
    d.point = true;
    d.scale = static_cast<std::size_t>(p - fraction);
    return p - first > 1 ? p : nullptr;  // at least one digit beside the point
}

// The whole of `text` as "[sign]digits[.digits]" in at most `max_chars` characters.
inline bool read_plain_decimal(std::string_view text, std::size_t max_chars, PlainDecimal& d) noexcept {
    if (text.empty() || text.size() > max_chars) return false;
    const char* end = text.data() + text.size();
    return read_plain_decimal_front(text.data(), end, d) == end;
}

inline double plain_float(const PlainDecimal& d) noexcept {
    double value = static_cast<double>(d.digits) / kExactPowersOfTen[d.scale];
    return d.negative ? -value : value;
}

}  // namespace detail

inline std::optional<double> parse_short_float(std::string_view text) noexcept {
    detail::PlainDecimal d;
    if (!detail::read_plain_decimal(text, kShortNumber, d)) return std::nullopt;
    return detail::plain_float(d);
}

inline std::optional<int64_t> parse_short_integer(std::string_view text) noexcept {
    detail::PlainDecimal d;
    if (!detail::read_plain_decimal(text, kShortNumber, d) || d.point) return std::nullopt;
    return d.negative ? -d.digits : d.digits;
}

}  // namespace velmora
