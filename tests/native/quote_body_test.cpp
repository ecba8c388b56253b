#include "core/quote_body.hpp"

#include <random>
#include <string>
#include <vector>

#include "check.hpp"

using namespace velmora;

static std::vector<std::string_view> fields_of(const FieldSpan& row) {
    std::vector<std::string_view> out;
    split_fields(row, out);
    return out;
}

static std::vector<QuotePackage> packages(std::string_view body, bool push) {
    std::vector<QuotePackage> out;
    split_packages(body, push, out);
    return out;
}

int main() {
    // A reply is one package, '|' included; the code alone is an end marker.
    auto reply = packages("25TXFG5@1|2", false);
    CHECK(reply.size() == 1 && reply[0].code == "25" && reply[0].detail == "TXFG5@1|2");
    CHECK(!reply[0].end_marker);
    auto end = packages("X020", false);
    CHECK(end.size() == 1 && end[0].code == "X020" && end[0].end_marker);
    CHECK(packages("", false).empty());
    auto body_line_feed = packages("25\n", false);  // the end byte is already cut off
    CHECK(body_line_feed.size() == 1 && !body_line_feed[0].end_marker && body_line_feed[0].detail == "\n");

    // Pushes: the first piece is never a package; an empty piece inside is.
    auto push = packages("head|21a@b|15c||x2d", true);
    CHECK(push.size() == 4);
    CHECK(push[0].code == "21" && push[0].detail == "a@b");
    CHECK(push[1].code == "15" && !push[1].end_marker);
    CHECK(push[2].empty);
    CHECK(push[3].code == "x2" && push[3].detail == "d");
    CHECK(packages("21a@b", true).empty());
    auto trailing = packages("h|21a|", true);  // the end byte alone after the last '|'
    CHECK(trailing.size() == 1);
    auto marker = packages("h|21\n|15x", true);
    CHECK(marker.size() == 2 && marker[0].end_marker && !marker[1].end_marker);

    // Codes count characters, not bytes.
    CHECK(utf8_prefix("\xe6\x88\x90\xe4\xba\xa4x", 2) == "\xe6\x88\x90\xe4\xba\xa4");

    std::vector<std::string_view> fields;
    split_fields("a@@b@", fields);
    CHECK((fields == std::vector<std::string_view>{"a", "", "b", ""}));
    // Long details, the separator at every place of an eight-byte word, beside
    // bytes one bit away from it and bytes above 0x7F.
    std::mt19937 random(5);
    const char kBytes[] = {'@', 'A', '`', '\xC0', '@' ^ 0x01, '\x01', 'x'};
    for (int n = 0; n < 2000; ++n) {
        std::string detail(random() % 40, 'x');
        for (char& c : detail) c = kBytes[random() % sizeof kBytes];
        std::vector<std::string_view> expected;
        for (size_t start = 0;;) {
            size_t at = detail.find('@', start);
            expected.push_back(std::string_view(detail).substr(start, at - start));
            if (at == std::string::npos) break;
            start = at + 1;
        }
        fields.clear();
        split_fields(detail, fields);
        CHECK(fields == expected);
    }

    // Fields taken by reading them: a plain number or a known text at the
    // front, ending at the separator, is the whole field; anything else is
    // left for the next cut.
    {
        FieldCursor cursor(FieldSpan{"12.5@-7@TXF@12a@TX@@", '@', true});
        detail::PlainDecimal d;
        CHECK(cursor.take_plain_decimal(d) == "12.5" && d.digits == 125 && d.scale == 1 && d.point);
        CHECK(cursor.take_plain_decimal(d) == "-7" && d.negative && !d.point);
        CHECK(!cursor.take_same("TX") && cursor.take_same("TXF") == "TXF");
        CHECK(!cursor.take_plain_decimal(d) && cursor.next() == "12a");
        CHECK(!cursor.take_same("TXF") && !cursor.take_plain_decimal(d) && cursor.take_same("TX") == "TX");
        CHECK(cursor.take_same("") == "" && cursor.more());
        CHECK(cursor.take_same("") == "" && !cursor.more());
        CHECK(!cursor.take_same("") && !cursor.take_plain_decimal(d));
        FieldCursor long_number(FieldSpan{"1234567890123456", '@', true});
        CHECK(!long_number.take_plain_decimal(d) && long_number.next() == "1234567890123456");
        CHECK(!FieldCursor(FieldSpan{}).more());
    }
    // Counting fields: eight bytes at a time, an absent row holds none.
    for (size_t count = 0; count <= 12; ++count) {
        CHECK(holds_fields(FieldSpan{"a^^bcdefghijkl^m^^^^^n^", '^', true}, count) == (count <= 10));
    }
    CHECK(holds_fields(FieldSpan{}, 0) && !holds_fields(FieldSpan{}, 1) &&
          holds_fields(FieldSpan{"", '@', true}, 1));

    CHECK(is_utf8("plain \xe6\x88\x90"));
    CHECK(!is_utf8("\xff"));
    CHECK(!is_utf8("\xe6\x88"));
    CHECK(!is_utf8("\xed\xa0\x80"));  // a surrogate
    CHECK(!is_utf8("\xc0\xaf"));      // overlong
    CHECK(
        is_utf8("abcdefgh\xe6\x88\x90"
                "abcdefghij"));
    CHECK(!is_utf8("abcdefghijklmnop\xff"));
    CHECK(!is_utf8("abcdefgh\xe6\x88"));

    // The domestic grammar: rows, a reply's end, a package that cannot be read.
    BodyTokens tokens;
    domestic_quote_grammar({}, "h|21a@b||15c", true, tokens);
    CHECK(tokens.items.size() == 3);
    CHECK(tokens.items[0].type == BodyItem::Type::row && tokens.items[0].code == "21");
    CHECK((fields_of(tokens.items[0].fields) == std::vector<std::string_view>{"a", "b"}));
    CHECK(tokens.items[1].type == BodyItem::Type::malformed && tokens.items[1].error);
    CHECK(tokens.items[2].code == "15" &&
          fields_of(tokens.items[2].fields) == std::vector<std::string_view>{"c"});
    tokens = {};
    domestic_quote_grammar({}, "X020", false, tokens);
    CHECK(tokens.items.size() == 1 && tokens.items[0].type == BodyItem::Type::end_of_kind);
    CHECK(tokens.items[0].code == "X020");

    return CHECK_RESULT();
}
