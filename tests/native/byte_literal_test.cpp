#include "core/byte_literal.hpp"

#include <string>

#include "check.hpp"

using namespace velmora;

namespace {

std::string literal(std::string_view data) {
    std::string out = "x";
    append_byte_literal(out, data);
    return out.substr(1);
}

std::string ascii_repr(std::string_view text) {
    std::string out = "x";
    append_ascii_repr(out, text);
    return out.substr(1);
}

std::string written_ascii_repr(std::string_view text) {
    std::string room(ascii_repr_room(text.size()), '\0');
    return std::string(room.data(), write_ascii_repr(room.data(), text));
}

bool is_ascii(std::string_view data) {
    for (char c : data)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

int main() {
    using namespace std::string_literals;
    // What repr() gives for the same bytes.
    const struct {
        std::string data;
        const char* literal;
    } cases[] = {
        {"", "b''"},
        {"abc 123", "b'abc 123'"},
        {"a\x01\x00\x7f\x80\xff"s, "b'a\\x01\\x00\\x7f\\x80\\xff'"},
        {"\t\n\r\\", "b'\\t\\n\\r\\\\'"},
        {"it's", "b\"it's\""},
        {"'\"", "b'\\'\"'"},
        {"\"", "b'\"'"},
        // Plain runs of every length up to a round of four and past it, ending at an escape and at the end.
        {"abcd\x01", "b'abcd\\x01'"},
        {"abc\x01", "b'abc\\x01'"},
        {"\001abcde", "b'\\x01abcde'"},
        {"\x01\x02\x03\x04\x05", "b'\\x01\\x02\\x03\\x04\\x05'"},
        {"\\\\\\\\\\", "b'\\\\\\\\\\\\\\\\\\\\'"},
        {"12345678", "b'12345678'"},
        {"don't\x01", "b\"don't\\x01\""},
        {"a'b'c'd'e\"", "b'a\\'b\\'c\\'d\\'e\"'"},
        {"\x1f \x7e\x7f", "b'\\x1f ~\\x7f'"},
    };
    for (const auto& c : cases) {
        CHECK(literal(c.data) == c.literal);
        // An ASCII text's repr follows the same rules, without the b.
        if (!is_ascii(c.data)) continue;
        CHECK(ascii_repr(c.data) == c.literal + 1);
        CHECK(written_ascii_repr(c.data) == c.literal + 1);
    }
    std::string quoted(102, 'x');
    quoted.front() = quoted.back() = '\'';
    CHECK(written_ascii_repr(std::string(100, 'x')) == quoted);
    return CHECK_RESULT();
}
