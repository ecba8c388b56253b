/*
 * Compares the text written for a double with what Python's repr() gives: the shortest digits that
 * read back as the same value, with an exponent only for very large or very small magnitudes. One
 * table of values and expected texts covers zeros, long fractions, the extremes of the range and
 * the non-finite values.
 */
#include "core/float_repr.hpp"

#include <limits>
#include <string>

#include "check.hpp"

using namespace velmora;

namespace {

// The "x" stands for text already in the buffer: if the function replaced it instead of appending,
// cutting off one character would damage the result and fail the comparison.
std::string repr(double value) {
    std::string out = "x";
    append_float_repr(out, value);
    return out.substr(1);
}

}  // namespace

int main() {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // NaN loses its sign in the text, while zero and infinity keep theirs.
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    // What repr() gives for the same floats: each side of every switch between notations.
    const struct {
        // Plain notation holds from 0.0001 up to just below 1e16: 9999999999999998.0 is written
        // out, 1e16 becomes "1e+16" and 0.00001 becomes "1e-05".
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {21000.0, "21000.0"},
        {21000.5, "21000.5"},
        {-21614.75, "-21614.75"},
        {0.1 + 0.2, "0.30000000000000004"},
        // Up to 15 significant digits and past them.
        {12345678901234.56, "12345678901234.56"},
        {123456789012345.6, "123456789012345.6"},
        {999999999999999.9, "999999999999999.9"},
        {0.000123456789012345, "0.000123456789012345"},
        {1.5e-10, "1.5e-10"},
        {-3.0, "-3.0"},
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {9007199254740994.0, "9007199254740994.0"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {12345678901234567.0, "1.2345678901234568e+16"},
        {-1.5e16, "-1.5e+16"},
        {1e22, "1e+22"},
        {1e23, "1e+23"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1e-05"},
        {-0.000015, "-1.5e-05"},
        {1e-100, "1e-100"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {5e-324, "5e-324"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNan, "nan"},
        {-kNan, "nan"},
    };
    for (const auto& c : cases) CHECK(repr(c.value) == c.text);
    return CHECK_RESULT();
}
