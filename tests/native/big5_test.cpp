#include "core/big5.hpp"

#include <string>

#include "check.hpp"

using namespace velmora;

static bool decodes_to(std::string_view big5, std::string_view utf8) {
    std::string out;
    return big5_to_utf8(big5, out) && out == utf8;
}

static bool refused(std::string_view big5) {
    std::string out = "earlier";
    return !big5_to_utf8(big5, out) && out.empty();
}

int main() {
    // ASCII, runs longer than a word included, stands for itself.
    CHECK(decodes_to("", ""));
    CHECK(decodes_to("6\0012330\001133000000000", "6\0012330\001133000000000"));
    // 台積電 in Big5 and UTF-8; a character between ASCII runs.
    CHECK(decodes_to("\xA5\x78\xBF\x6E\xB9\x71", "\xE5\x8F\xB0\xE7\xA9\x8D\xE9\x9B\xBB"));
    CHECK(decodes_to("ab\xA5\x78-cdefghijk", "ab\xE5\x8F\xB0-cdefghijk"));
    // 四 (A5 7C): its trail byte is '|', which must not survive as a separator.
    std::string four = "earlier";
    CHECK(big5_to_utf8("1\x01\xA5\x7C|6", four));
    CHECK(four == "1\x01\xE5\x9B\x9B|6");
    CHECK(four.find('|') == four.size() - 2);
    // The first pair of the table, and one of its last lead byte.
    CHECK(decodes_to("\xA1\x40", "\xE3\x80\x80"));
    CHECK(decodes_to("\xF9\xD5", "\xE9\xBE\x98"));  // of the last lead byte

    // Refused as the codec refuses: a lead byte without its trail, a lead
    // outside the table, a trail outside both ranges, a pair the table lacks.
    CHECK(refused("\xA5"));
    CHECK(refused("abc\xA5"));
    CHECK(refused("\x80\x40"));
    CHECK(refused("\xFF\x40"));
    CHECK(refused("\xA5\x30"));
    CHECK(refused("\xA5\x7F"));
    CHECK(refused("\xA3\xE1"));  // unassigned in the codec
    // A failure leaves nothing, even after a good prefix.
    std::string out = "x";
    CHECK(!big5_to_utf8("\xA5\x78zz\xA5", out) && out.empty());
    // What an earlier call left is replaced.
    out = "earlier";
    CHECK(big5_to_utf8("\xA5\x7C", out) && out == "\xE5\x9B\x9B");
    return CHECK_RESULT();
}
