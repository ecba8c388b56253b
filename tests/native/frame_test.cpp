/*
 * Compares the bytes that the frame builders and the clock formatter produce with frames written
 * out by hand. The cases pass a fixed time, so no frame depends on the real clock. Each group
 * reuses one output string, and whole-string comparisons after the first call also show that a
 * builder replaces earlier content. The frames checked here share one layout: 48 bytes of header,
 * a two-byte big-endian body length, the body and one end byte, so an empty frame takes 51 bytes.
 */
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "check.hpp"
#include "core/clock.hpp"
#include "core/frame_builders.hpp"
#include "core/frame_codes.hpp"

using namespace velmora;
using namespace std::string_literals;

namespace {

const frame::ClockText kTime{'0', '9', '0', '5', '0', '3', '1', '2', '3'};
// Parentheses matter: with braces this would be a string of two characters, not 18 blanks.
const std::string kBlanks18(18, ' ');

// The text must not be longer than the width, or the unsigned subtraction wraps and the string
// constructor throws.
std::string pad(std::string text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// The span only views the string, so it must be used before the string changes or dies.
std::span<const unsigned char> bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Only the named error type counts; any other exception escapes and ends the test.
template <typename Error, typename Body>
bool throws(Body&& body) {
    try {
        body();
    } catch (const Error&) {
        return true;
    }
    return false;
}

void clock_digits() {
    using namespace std::chrono;
    // The formatter gives local time, so the zone is pinned to UTC before the first conversion;
    // the hours counted from the epoch then appear unchanged.
    setenv("TZ", "UTC", 1);
    tzset();
    auto at = [](int h, int m, int s, int micros) {
        return system_clock::time_point(hours(h) + minutes(m) + seconds(s) + microseconds(micros));
    };
    CHECK((local_hhmmssmmm(at(9, 30, 5, 123999)) ==
           frame::ClockText{'0', '9', '3', '0', '0', '5', '1', '2', '3'}));
    // Microseconds are cut, not rounded: 999999 gives 999 and does not carry into the next second.
    CHECK((local_hhmmssmmm(at(23, 59, 59, 999999)) ==
           frame::ClockText{'2', '3', '5', '9', '5', '9', '9', '9', '9'}));
    CHECK(
        (local_hhmmssmmm(at(0, 0, 0, 500)) == frame::ClockText{'0', '0', '0', '0', '0', '0', '0', '0', '0'}));
}

void order_service() {
    std::string out;
    // The expected length needs the s suffix, since a plain literal would end at its zero byte.
    frame::service_connecting(out, kTime, "U1");
    CHECK(out ==
          "\x01"
          "090503123"
          "0         "
          "   "
          "API"
          "0000000"
          "1" +
              std::string(14, ' ') + "\0\x02"s + "U1\n");

    frame::service_alive(out, kTime);
    CHECK(out ==
          "\x13"
          "090503123"
          "090503123 "
          "   "
          "API"
          "0000000"
          "0" +
              std::string(14, ' ') + "\0\0\n"s);

    // The ten-character field cuts 1234567890123 to 1234567890, while X is filled to three.
    frame::service_msg(out, kTime, "X", "1234567890123", std::string(300, 'b'));
    CHECK(out.substr(0, 34) ==
          "0"
          "090503123"
          "1234567890"
          "X  "
          "API"
          "0000000"
          "1");
    // 300 is 0x012c, high byte first, and 51 + 300 = 351.
    CHECK(out.size() == 351 && out[48] == '\x01' && out[49] == '\x2c' && out.back() == '\n');
    CHECK(frame::body_length(bytes(out)) == 300 && frame::frame_length(bytes(out)) == out.size());
}

void futures_quote() {
    std::string out;
    frame::quote_empty(out, codes::kHeadAlive, kTime, "API");
    CHECK(out ==
          "\x13"
          "090503123" +
              kBlanks18 + pad("API", 20) + "\0\0\n"s);

    // Seven three-byte characters make 21 bytes; the cut at 20 goes by bytes and splits the last
    // one.
    frame::quote_empty(out, codes::kHeadConnecting, kTime,
                       "\xE5\x8F\xB0\xE5\x8F\xB0\xE5\x8F\xB0\xE5\x8F\xB0"
                       "\xE5\x8F\xB0\xE5\x8F\xB0\xE5\x8F\xB0");
    CHECK(out.size() == 51 && out.substr(28, 20) == std::string("\xE5\x8F\xB0", 3) +
                                                        "\xE5\x8F\xB0\xE5\x8F\xB0"
                                                        "\xE5\x8F\xB0\xE5\x8F\xB0\xE5\x8F\xB0\xE5\x8F");

    frame::quote_msg(out, kTime, "API", "X", "");
    CHECK(out ==
          "\x11"
          "090503123"
          "090503123 "
          "X  "
          "API"
          "0000000"
          "0" +
              std::string(14, ' ') + "\0\0\n"s);

    // The worked example: 74 bytes.
    frame::quote_data(out, kTime, codes::kRegItem, "U1", "20", "1", "ABC12");
    CHECK(out ==
          " "
          "090503123" +
              kBlanks18 + pad("U1", 20) + "\0\x17"s + "201" + pad("ABC12", 20) + "\n");

    // The last field is filled to 20 but never cut: 2 + 1 + 25 = 28, or 0x1c.
    frame::quote_data(out, kTime, codes::kHeadQuery, "U1", "20", "1", std::string(25, 'P'));
    CHECK(out.size() == 79 && out[49] == '\x1c');

    const std::string_view contract[] = {"PT", "EX1", "SYM", "M1", "C", "100"};
    frame::quote_fields(out, kTime, codes::kFarRegItem, "U1", contract);
    // 14 characters and five separators make 19, or 0x13. The literals are split because a hex
    // escape would swallow a following E or C.
    CHECK(out.substr(48) == "\0\x13"s +
                                "PT\x01"
                                "EX1\x01"
                                "SYM\x01"
                                "M1\x01"
                                "C\x01"
                                "100\n");

    const std::string_view empty[6] = {};
    frame::quote_fields(out, kTime, codes::kFarRegItem, "U1", empty);
    CHECK(out.size() == 56 && out.substr(48) == "\0\x05\x01\x01\x01\x01\x01\n"s);

    // A separator inside a field would make four fields read as five, so the builder must refuse
    // it.
    const std::string_view injected[] = {"X", "X020", "1",
                                         "TXO\x01"
                                         "1"};
    CHECK(throws<std::invalid_argument>(
        [&] { frame::quote_fields(out, kTime, codes::kRegItem, "U1", injected); }));
}

void stock_quote() {
    std::string out;
    frame::stock_empty(out, codes::kStockHeadConnecting, kTime, "U1");
    CHECK(out ==
          "\xA1"
          "090503123" +
              kBlanks18 + pad("U1", 18) + "  " + "\0\0\xAA"s);

    frame::stock_data(out, kTime, codes::kStockHeadQuery, "U1", "\x01", "1234");
    CHECK(out ==
          "\xA6"
          "090503123" +
              kBlanks18 + pad("U1", 18) + "  " + "\0\x17\x01"s + "  " + pad("1234", 20) + "\xAA");

    // The name is cut to 18, the data is not: 1 + 2 + 21 = 24, or 0x18.
    frame::stock_data(out, kTime, codes::kStockRegItem, std::string(20, 'U'), "\x16", std::string(21, '9'));
    CHECK(out.size() == 75 && out.substr(28, 18) == std::string(18, 'U') && out[49] == '\x18');
}

void body_limit() {
    std::string out;
    // 65535 is the largest length two bytes can hold; one more must throw, not wrap to zero.
    frame::service_msg(out, kTime, "200", "1", std::string(65535, 'b'));
    CHECK(frame::body_length(bytes(out)) == 65535);
    CHECK(throws<std::length_error>(
        [&] { frame::service_msg(out, kTime, "200", "1", std::string(65536, 'b')); }));
}

}  // namespace

int main() {
    clock_digits();
    order_service();
    futures_quote();
    stock_quote();
    body_limit();
    return CHECK_RESULT();
}
