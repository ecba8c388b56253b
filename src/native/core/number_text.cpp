/*
 * Checks the shape of a number text by hand before std::from_chars converts it, so that forms
 * from_chars would take but the plain shape excludes, such as "inf", give none. Both functions
 * need the entire text to match, and a value out of range also gives none.
 */
#include "core/number_text.hpp"

#include <charconv>

namespace velmora {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t skip_digits(std::string_view t, size_t i) {
    while (i < t.size() && is_digit(t[i])) ++i;
    return i;
}

}  // namespace

std::optional<double> plain_double(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t int_end = skip_digits(text, i);
    bool digits = int_end > i;
    i = int_end;
    if (i < text.size() && text[i] == '.') {
        size_t frac_end = skip_digits(text, i + 1);
        // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
        digits = digits || frac_end > i + 1;
        i = frac_end;
    }
    if (!digits) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        size_t exp_end = skip_digits(text, j);
        // An exponent mark without digits, as in "1e+", refuses the text.
        if (exp_end == j) return std::nullopt;
        i = exp_end;
    }
    if (i != text.size()) return std::nullopt;
    // from_chars takes no leading '+'.
    std::string_view number = text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> plain_int(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || !(is_digit(digits.front()) || (digits.front() == '-' && digits.size() > 1)))
        return std::nullopt;
    // With the '+' removed, "+-5" would read as -5, so a minus is accepted only when no plus came
    // before it.
    if (digits.front() == '-' && text.front() == '+') return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace velmora
