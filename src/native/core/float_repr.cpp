#include "core/float_repr.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace velmora {

namespace {

// A positive double's shortest digits: digits[0, count) with the point
// `point` places from the left (before the first digit when 0, further left
// when negative).
struct Digits {
    char digits[24];
    int count;
    int point;
};

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Any two decimals of at most 15 significant digits are different doubles
// (in the normal range): one that reads as `value` is the only one that
// short, and so the shortest. Tried with 1 to 15 places after the point; a
// division of two exact doubles rounds as reading the decimal does.
bool short_decimal(double value, Digits& out) {
    for (int places = 1; places < 16; ++places) {
        const double scaled = value * kPowersOfTen[places];
        if (scaled >= 1e15) return false;
        const auto whole = std::uint64_t(scaled + 0.5);  // the nearest whole number, or next to it
        if (whole == 0 || double(whole) / kPowersOfTen[places] != value) continue;
        out.count = int(std::to_chars(out.digits, out.digits + sizeof out.digits, whole).ptr - out.digits);
        out.point = out.count - places;
        while (out.digits[out.count - 1] == '0') --out.count;
        return true;
    }
    return false;
}

// The shortest digits of any positive double, as to_chars finds them: "d[.ddd]e(+|-)dd[d]".
Digits shortest_digits(double value) {
    char scientific[32];
    const char* const end =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    Digits out{};
    const char* s = scientific;
    for (; *s != 'e'; ++s)
        if (*s != '.') out.digits[out.count++] = *s;
    int exponent = 0;
    std::from_chars(s + 2, end, exponent);
    out.point = (s[1] == '-' ? -exponent : exponent) + 1;
    return out;
}

}  // namespace

char* write_float_repr(char* p, double value) {
    const auto put = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };
    if (std::isnan(value)) {
        put("nan");
        return p;
    }
    if (std::signbit(value)) *p++ = '-';
    if (std::isinf(value)) {
        put("inf");
        return p;
    }
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15 && magnitude == std::trunc(magnitude)) {  // the commonest: a whole price, or 0
        p = std::to_chars(p, p + kFloatReprRoom, std::int64_t(magnitude)).ptr;
        put(".0");
        return p;
    }
    Digits d;
    if (!short_decimal(magnitude, d)) d = shortest_digits(magnitude);
    const auto put_digits = [&p, &d](int from, int to) {
        for (int i = from; i < to; ++i) *p++ = d.digits[i];
    };
    if (d.point > 16 || d.point < -3) {
        const int exponent = d.point - 1;
        *p++ = d.digits[0];
        if (d.count > 1) {
            *p++ = '.';
            put_digits(1, d.count);
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        if (std::abs(exponent) < 10) *p++ = '0';
        p = std::to_chars(p, p + 3, std::abs(exponent)).ptr;
    } else if (d.point <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = d.point; i < 0; ++i) *p++ = '0';
        put_digits(0, d.count);
    } else if (d.point >= d.count) {
        put_digits(0, d.count);
        for (int i = d.count; i < d.point; ++i) *p++ = '0';
        *p++ = '.';
        *p++ = '0';
    } else {
        put_digits(0, d.point);
        *p++ = '.';
        put_digits(d.point, d.count);
    }
    return p;
}

void append_float_repr(std::string& out, double value) {
    char text[kFloatReprRoom];
    out.append(text, write_float_repr(text, value));
}

}  // namespace velmora
