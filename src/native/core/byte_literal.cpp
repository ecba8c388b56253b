#include "core/byte_literal.hpp"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

// How each byte is written between single quotes: 1 as it is, 2 a letter
// escape, 4 a \xhh escape.
constexpr std::array<unsigned char, 256> kWidth = [] {
    std::array<unsigned char, 256> width{};
    for (int c = 0; c < 256; ++c) width[c] = c < ' ' || c >= 0x7f ? 4 : 1;
    for (int c : {'\t', '\n', '\r', '\\', '\''}) width[c] = 2;
    return width;
}();

}  // namespace

void append_byte_literal(std::string& out, std::string_view data) {
    static constexpr char kHex[] = "0123456789abcdef";
    bool single = data.find('\'') != std::string_view::npos;
    bool double_ = data.find('"') != std::string_view::npos;
    // Double quotes when only they spare the escapes; the single quote is then written as it is.
    char quote = single && !double_ ? '"' : '\'';
    std::size_t size = 3;
    for (char ch : data) size += kWidth[static_cast<unsigned char>(ch)];
    if (quote == '"') size -= std::size_t(std::count(data.begin(), data.end(), '\''));
    std::size_t at = out.size();
    out.resize(at + size);
    char* p = out.data() + at;
    *p++ = 'b';
    *p++ = quote;
    for (char ch : data) {
        auto c = static_cast<unsigned char>(ch);
        switch (kWidth[c]) {
            case 1:
                *p++ = ch;
                break;
            case 2:
                if (ch == '\'' && quote == '"') {
                    *p++ = ch;
                    break;
                }
                *p++ = '\\';
                *p++ = ch == '\t' ? 't' : ch == '\n' ? 'n' : ch == '\r' ? 'r' : ch;
                break;
            default:
                *p++ = '\\';
                *p++ = 'x';
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 0xf];
        }
    }
    *p++ = quote;
}

}  // namespace velmora
