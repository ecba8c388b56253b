/*
 * Checks the number parsers on generated and hand-picked texts, then the codes product_kind gives
 * to product names. Generated floats are compared with strtod first, which lets the later loop use
 * the full parsers as the measure for the short ones. The generator has a fixed seed and is shared
 * by both loops, so a failing text comes back on the next run, but adding a draw changes every
 * text after it.
 */
#include "core/numbers.hpp"

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "check.hpp"
#include "core/product_kind.hpp"

using namespace velmora;

namespace {

// Compares the sign bit too, since -0.0 == 0.0 holds. A NaN expectation can't pass, as NaN equals
// nothing.
bool float_is(std::string_view text, double expected) {
    auto v = parse_float_text(text);
    return v && *v == expected && std::signbit(*v) == std::signbit(expected);
}

// Two levels can be empty: the outer one when the text is no integer, the inner value when the
// integer doesn't fit int64_t.
bool integer_is(std::string_view text, int64_t expected) {
    auto v = parse_integer_text(text);
    return v && v->value && *v->value == expected;
}

}  // namespace

int main() {
    // The literal is split because a hex escape swallows every hex digit after it: "\x1c12" would
    // be one escape.
    CHECK(strip_ascii(" \t\x1c"
                      "12\r\n\x1f") == "12");
    CHECK(strip_ascii("   ").empty());

    // The plain form "[sign]digits[.digits]" (up to 15 digits) rounds as strtod does.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string text = std::to_string(random() % 1000000000000000ULL);
        size_t point = random() % (text.size() + 1);
        // The point may land at either end, so forms such as ".123" and "123." are drawn as well.
        if (i % 2) text.insert(point, 1, '.');
        if (i % 3 == 0) text.insert(0, 1, '-');
        CHECK(float_is(text, std::strtod(text.c_str(), nullptr)));
    }
    CHECK(float_is("1035.0", 1035.0) && float_is("1.", 1.0) && float_is("-0.0", -0.0) &&
          float_is("0.1", 0.1));
    CHECK(integer_is("2334", 2334) && integer_is("-0", 0) && integer_is("+999999999999999", 999999999999999));
    // Plain integers of up to 18 digits, and the longer ones past the plain form.
    CHECK(integer_is("-999999999999999999", -999999999999999999) &&
          integer_is("1000000000000000000", 1000000000000000000) && integer_is("000000000000000000042", 42));
    CHECK(!parse_integer_text("1035.0") && !parse_float_text(".") && !parse_float_text("-"));

    CHECK(float_is("1.5", 1.5));
    CHECK(float_is("-.5", -0.5));
    CHECK(float_is("5.", 5.0));
    CHECK(float_is("+1_000.2_5", 1000.25));
    CHECK(float_is("1.5E+3", 1500.0));
    CHECK(float_is("1e400", INFINITY));
    CHECK(float_is("-1e-400", -0.0));
    CHECK(float_is("0.0001e-400", 0.0));
    // This exponent is too large for 32 bits, yet the result must still be a plain zero.
    CHECK(float_is("123e-1000000000000000000", 0.0));
    CHECK(float_is("-InFinity", -INFINITY));
    CHECK(parse_float_text("nan") && std::isnan(*parse_float_text("nan")));
    for (auto bad :
         {"", ".", "+", "e5", "1e", "1__0", "_1", "1_", "1_.5", "1._5", "0x10", "in f", "1,5", "1.5x"})
        CHECK(!parse_float_text(bad));

    CHECK(integer_is("0_7", 7));
    CHECK(integer_is("-00", 0));
    CHECK(integer_is("+1_000", 1000));
    CHECK(integer_is("-9223372036854775808", INT64_MIN));
    // One below INT64_MIN: there is no value, but the digits keep the sign and lose the
    // underscores.
    auto big = parse_integer_text("-9_223_372_036_854_775_809");
    CHECK(big && !big->value && big->digits == "-9223372036854775809");
    for (auto bad : {"", "-", "1.0", "1e3", "1__0", "0x1", "12a"}) CHECK(!parse_integer_text(bad));

    // The one-pass reading of raw quote fields gives what the parsers give, and
    // leaves every other form to them.
    for (int i = 0; i < 20000; ++i) {
        // Thirteen digits at most: with a sign and a point, fifteen characters.
        std::string text = std::to_string(random() % 10000000000000ULL);
        if (i % 2) text.insert(random() % (text.size() + 1), 1, '.');
        if (i % 3 == 0) text.insert(0, 1, i % 2 ? '-' : '+');
        auto value = parse_short_float(text);
        CHECK(value && float_is(text, *value));  // the same value, the same sign of zero
        auto number = parse_short_integer(text);
        // A text with a point must be refused as an integer, even when nothing follows the point.
        CHECK(text.find('.') == std::string::npos ? number && integer_is(text, *number) : !number);
    }
    CHECK(*parse_short_float("-0.0") == 0.0 && std::signbit(*parse_short_float("-0.0")));
    CHECK(*parse_short_float(".5") == 0.5 && *parse_short_float("5.") == 5.0 &&
          *parse_short_integer("-0") == 0);
    CHECK(*parse_short_integer("999999999999999") == 999999999999999);
    // The last two texts are sixteen characters long, one past the limit; in the second the point
    // counts towards it.
    for (auto other : {"", ".", "-", "+", "-.", " 1", "1 ", "1_0", "1e3", "1.2.3", "inf", "nan", "0x1", "1,5",
                       "\xEF\xBC\x91", "1234567890123456", "1234567890.12345"})
        CHECK(!parse_short_float(other) && !parse_short_integer(other));
    CHECK(!parse_short_integer("1.0") && !parse_short_integer("1."));

    CHECK(product_kind("TXO17000K5") == '2');
    CHECK(product_kind("TXFK5") == '1');
    // One letter among the digits is enough to turn '2' into '1'.
    CHECK(product_kind("TXO1X000K5") == '1');
    CHECK(product_kind("TXFK5/L5") == '4');
    CHECK(product_kind("") == '1');
    CHECK(product_kind("\xE5\x8F\xB0\xE6\x8C\x87\xE6\x9C\x9F"
                       "1K5") == '2');  // three CJK, '1', K5
    CHECK(product_kind("TXO"
                       "\xEF\xBC\x91"
                       "K5") == '1');  // a full-width digit is no strike
    return CHECK_RESULT();
}
