/*
 * Turns number texts into doubles and integers, trying a short plain form first and falling back
 * to a general parser that also takes single underscores between digits. The general parsers
 * advance one index through the text with take_sign() and take_digit_part() and collect the
 * digits, without underscores, for std::from_chars. Apart from inf and nan, which are matched as
 * words, that index has to reach the end of the text or the result is none.
 */
#include "core/numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// The ASCII characters that Python's str.strip() removes, which include the separators 0x1c to
// 0x1f. The general parsers below refuse blanks, so stripping has to come before them.
bool is_strip_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only `text` is folded, so `lower` has to be given in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Consumes digits with single underscores between them from `text` at `at`,
// appending the digits to `out`. False when no digit is there or an
// underscore is not between two digits.
bool take_digit_part(std::string_view text, std::size_t& at, std::string& out) {
    if (at >= text.size() || !is_digit(text[at])) return false;
    // Stops at the first byte that does not fit and still returns true: for "1__2" it takes the 1
    // and leaves `at` on the first underscore, where the caller's check for the end of the text
    // refuses it.
    while (at < text.size()) {
        if (is_digit(text[at])) {
            out += text[at++];
        } else if (text[at] == '_' && at + 1 < text.size() && is_digit(text[at + 1])) {
            ++at;
        } else {
            break;
        }
    }
    return true;
}

// Takes one sign at most, so in "+-5" the minus is left over and the digit part after it fails. A
// plus and a missing sign both give false.
bool take_sign(std::string_view text, std::size_t& at) {
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    return negative;
}

// The plain form with at most `max_digits` digits (every integer of 18
// digits fits in 64 bits; a double holds every integer of 15 exactly).
std::optional<detail::PlainDecimal> plain_decimal(std::string_view text, std::size_t max_digits) {
    detail::PlainDecimal d;
    // The two extra leave room for a sign and a point. The count below takes these out again, so
    // that only digits count against max_digits.
    if (!detail::read_plain_decimal(text, max_digits + 2, d)) return std::nullopt;
    std::size_t digits = text.size() - d.point - (text[0] == '-' || text[0] == '+');
    if (digits > max_digits) return std::nullopt;
    return d;
}

constexpr std::size_t kIntegerDigits = 18;
constexpr std::size_t kFloatDigits = 15;

}  // namespace

std::string_view strip_ascii(std::string_view text) noexcept {
    while (!text.empty() && is_strip_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_strip_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<double> parse_float_text(std::string_view text) {
    // Fewer than 2^53 digits over a power of ten that a double holds exactly:
    // one correctly rounded division, the value float() gives.
    if (auto plain = plain_decimal(text, kFloatDigits)) return detail::plain_float(*plain);
    std::size_t at = 0;
    bool negative = take_sign(text, at);
    std::string_view rest = text.substr(at);
    double value;
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (equals_ignoring_case(rest, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else {
        std::string number;  // digits, '.', 'e', exponent: what from_chars reads
        bool whole = take_digit_part(text, at, number);
        // Decimal position of the first significant digit, to tell overflow
        // from underflow when from_chars reports a value out of range.
        long magnitude = 0;
        // The integer part "00123" gives magnitude 3. When it is all zeros the fraction decides:
        // "0.00123" gives -2, the zeros after the point. The exponent is added later, so
        // "0.00123e400" ends at 398 and counts as an overflow.
        std::size_t first = number.find_first_not_of('0');
        if (first != std::string::npos) magnitude = long(number.size() - first);
        bool fraction = false;
        if (at < text.size() && text[at] == '.') {
            number += text[at++];
            std::size_t before = number.size();
            fraction = take_digit_part(text, at, number);
            if (first == std::string::npos && fraction) {
                std::size_t nonzero = number.find_first_not_of('0', before);
                if (nonzero != std::string::npos) magnitude = -long(nonzero - before);
            }
        }
        if (!whole && !fraction) return std::nullopt;
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            bool negative_exponent = take_sign(text, at);
            std::string exponent;
            if (!take_digit_part(text, at, exponent)) return std::nullopt;
            number += negative_exponent ? "e-" : "e";
            number += exponent;
            std::size_t significant = exponent.find_first_not_of('0');
            std::string_view digits = significant == std::string::npos
                                          ? std::string_view("0")
                                          : std::string_view(exponent).substr(significant);
            // An exponent of more than 12 digits counts as 10^12, which keeps std::stol from
            // throwing and still outweighs the digits of a text of ordinary length.
            long e = digits.size() > 12 ? 1000000000000L : std::stol(std::string(digits));
            magnitude += negative_exponent ? -e : e;
        }
        if (at != text.size()) return std::nullopt;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (end != number.data() + number.size()) return std::nullopt;
        // from_chars leaves `value` unset when the result is out of range, so it is chosen here:
        // "1e400" has magnitude 401 and becomes infinity, "1e-400" has -399 and becomes zero.
        if (error == std::errc::result_out_of_range)
            value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        else if (error != std::errc())
            return std::nullopt;
    }
    // The sign was kept out of `number`, so it is applied here to infinity and zero as well:
    // "-1e-400" gives -0.0.
    return negative ? -value : value;
}

std::optional<DecimalInteger> parse_integer_text(std::string_view text) {
    // A plain text with a point, such as "12.0", goes on to the general path, which stops at the
    // point and refuses it.
    if (auto plain = plain_decimal(text, kIntegerDigits); plain && !plain->point)
        return DecimalInteger{plain->negative ? -plain->digits : plain->digits, {}};
    std::size_t at = 0;
    bool negative = take_sign(text, at);
    // The minus is converted together with the digits, since the lowest int64,
    // -9223372036854775808, has no positive counterpart to negate. A plus is dropped because
    // from_chars does not take one.
    std::string digits = negative ? "-" : "";
    if (!take_digit_part(text, at, digits) || at != text.size()) return std::nullopt;
    DecimalInteger result;
    int64_t value;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An integer beyond int64, such as 9223372036854775808, is no failure: it is returned as text,
    // with its minus if any and without underscores.
    if (error == std::errc() && end == digits.data() + digits.size())
        result.value = value;
    else
        result.digits = std::move(digits);
    return result;
}

}  // namespace velmora
