#include "core/big5.hpp"

#include <string>

#include "check.hpp"

using namespace velmora;

// The pairs the broker's code page reads otherwise than Big5, with Big5's
// reading (found with the interpreter's "big5" and "cp950" codecs).
constexpr struct {
    const char* bytes;
    const char* big5;
} kReadOtherwise[] = {
    {"\xA1\x45", "\xE2\x80\xA2"},  // U+2022 •, where the code page reads U+2027
    {"\xA1\x4E", "\xEF\xBD\xA4"},  // U+FF64 ､, where the code page reads U+FE51
    {"\xA1\xC2", "\xE2\x80\xBE"},  // U+203E ‾, where the code page reads U+00AF
    {"\xA1\xE3", "\xE2\x88\xBC"},  // U+223C ∼, where the code page reads U+FF5E
    {"\xA1\xF2", "\xE2\x99\x81"},  // U+2641 ♁, where the code page reads U+2295
    {"\xA1\xF3", "\xE2\x98\x89"},  // U+2609 ☉, where the code page reads U+2299
    {"\xA2\x41", "\xEF\xBC\x8F"},  // U+FF0F ／, where the code page reads U+2215
    {"\xA2\x42", "\xEF\xBC\xBC"},  // U+FF3C ＼, where the code page reads U+FE68
    {"\xA2\x44", "\xC2\xA5"},      // U+00A5 ¥, where the code page reads U+FFE5
    {"\xA2\x46", "\xC2\xA2"},      // U+00A2 ¢, where the code page reads U+FFE0
    {"\xA2\x47", "\xC2\xA3"},      // U+00A3 £, where the code page reads U+FFE1
};

static bool code_page_reads(std::string_view big5, std::string_view utf8, std::size_t unread = 0,
                            std::size_t first = 0) {
    std::string out = "earlier";
    Big5Unread left = code_page_big5_to_utf8(big5, out);
    return out == utf8 && left.count == unread && (unread == 0 || left.first == first);
}

static void check_code_page() {
    // Big5 reads as before, ASCII and 四 (A5 7C) included.
    CHECK(code_page_reads("", ""));
    CHECK(code_page_reads("ab\xA5\x78-cdefghijk\xA5\x7C|", "ab\xE5\x8F\xB0-cdefghijk\xE5\x9B\x9B|"));
    // What only the code page has: the euro sign, 碁, the last pair of lead F9.
    CHECK(code_page_reads("\xA3\xE1", "\xE2\x82\xAC"));
    CHECK(code_page_reads("note \xF9\xD6\xA3\xE1 1", "note \xE7\xA2\x81\xE2\x82\xAC 1"));
    CHECK(code_page_reads("\xF9\xFE", "\xE2\x96\x93"));
    // Where the two tables differ, Big5's reading stays (and strict Big5 agrees).
    for (const auto& pair : kReadOtherwise) {
        CHECK(code_page_reads(pair.bytes, pair.big5));
        std::string strict;
        CHECK(big5_to_utf8(pair.bytes, strict) && strict == pair.big5);
    }
    // A byte neither reads becomes U+FFFD (EF BF BD); the next byte is read
    // afresh, so the ASCII after a stray lead byte stays, a separator too.
    CHECK(code_page_reads("\xA4", "\xEF\xBF\xBD", 1, 0));
    CHECK(code_page_reads("ok\xA4\x01x", "ok\xEF\xBF\xBD\x01x", 1, 2));
    CHECK(code_page_reads("\x80\x40", "\xEF\xBF\xBD@", 1, 0));
    CHECK(code_page_reads("\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD", 2, 0));
    // A byte outside every table before a pair: replaced alone, the pair read.
    CHECK(code_page_reads("a\x80\xA5\x78", "a\xEF\xBF\xBD\xE5\x8F\xB0", 1, 1));
    // A pair neither table has (C8 A4): its lead replaced, its trail then
    // read afresh (here it opens the pair A4 40, 一).
    CHECK(code_page_reads("\xC8\xA4\x40z", "\xEF\xBF\xBD\xE4\xB8\x80z", 1, 0));
}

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
    // Strict Big5 stays strict: what only the code page reads is refused.
    CHECK(refused("\xF9\xD6"));

    check_code_page();
    return CHECK_RESULT();
}
