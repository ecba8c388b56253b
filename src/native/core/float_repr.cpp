#include "core/float_repr.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace velmora {

void append_float_repr(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // Every whole number below 2^53 is a double of its own: its digits are the shortest.
    if (std::fabs(value) < 0x1p53 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
        char digits[24];
        out.append(digits,
                   std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value)).ptr);
        out += ".0";
        return;
    }
    // The shortest digits that read back as `value`: "[-]d[.ddd]e(+|-)dd[d]".
    char scientific[32];
    const char* const end =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const char* s = scientific;
    const bool negative = *s == '-';
    if (negative) ++s;
    char digits[20];
    int count = 0;
    for (; *s != 'e'; ++s)
        if (*s != '.') digits[count++] = *s;
    int exponent = 0;
    std::from_chars(s + 2, end, exponent);
    if (s[1] == '-') exponent = -exponent;
    const int point = exponent + 1;  // digits before the point in fixed notation

    char text[40];
    char* p = text;
    if (negative) *p++ = '-';
    const auto put_digits = [&p, &digits](int from, int to) {
        for (int i = from; i < to; ++i) *p++ = digits[i];
    };
    if (point > 16 || point < -3) {
        *p++ = digits[0];
        if (count > 1) {
            *p++ = '.';
            put_digits(1, count);
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        if (std::abs(exponent) < 10) *p++ = '0';
        p = std::to_chars(p, text + sizeof text, std::abs(exponent)).ptr;
    } else if (point <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = point; i < 0; ++i) *p++ = '0';
        put_digits(0, count);
    } else if (point >= count) {
        put_digits(0, count);
        for (int i = count; i < point; ++i) *p++ = '0';
        *p++ = '.';
        *p++ = '0';
    } else {
        put_digits(0, point);
        *p++ = '.';
        put_digits(point, count);
    }
    out.append(text, p);
}

}  // namespace velmora
