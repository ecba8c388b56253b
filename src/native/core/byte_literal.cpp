#include "core/byte_literal.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace velmora {

namespace {

// How a byte is written between quotes: as it is, escaped by letter or as
// \xhh. The four bytes are stored at once; `size` of them count.
struct Written {
    char text[4];
    std::uint32_t size;
};
using WrittenTable = std::array<Written, 256>;

constexpr WrittenTable written_between(char quote) {
    constexpr char kHex[] = "0123456789abcdef";
    WrittenTable table{};
    for (int c = 0; c < 256; ++c) {
        Written& w = table[c];
        if (c == '\t' || c == '\n' || c == '\r' || c == '\\' || c == quote)
            w = {{'\\', c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : char(c)}, 2};
        else if (c < ' ' || c >= 0x7f)
            w = {{'\\', 'x', kHex[c >> 4], kHex[c & 0xf]}, 4};
        else
            w = {{char(c)}, 1};
    }
    return table;
}

constexpr WrittenTable kBetweenSingle = written_between('\'');
constexpr WrittenTable kBetweenDouble = written_between('"');

// Writes `data` between the quotes repr() chooses at `p`, which has room for
// every byte escaped; returns the end.
char* write_quoted(char* p, std::string_view data) {
    // Double quotes when only they spare the escapes; the single quote is then written as it is.
    const bool double_quotes =
        data.find('\'') != std::string_view::npos && data.find('"') == std::string_view::npos;
    const char quote = double_quotes ? '"' : '\'';
    const WrittenTable& table = double_quotes ? kBetweenDouble : kBetweenSingle;
    *p++ = quote;
    const auto put = [&table, &p](char ch) {
        const Written& w = table[static_cast<unsigned char>(ch)];
        std::memcpy(p, w.text, sizeof w.text);
        p += w.size;
    };
    // Four bytes a round: the loop's own count and test cost about what a byte does.
    const char* s = data.data();
    for (const char* end4 = s + (data.size() & ~std::size_t(3)); s != end4; s += 4) {
        put(s[0]);
        put(s[1]);
        put(s[2]);
        put(s[3]);
    }
    for (const char* end = data.data() + data.size(); s != end; ++s) put(*s);
    *p++ = quote;
    return p;
}

// Appends `prefix` and `data` quoted, in room made once for every byte
// escaped; what is left over is given back.
void append_quoted(std::string& out, std::string_view prefix, std::string_view data) {
    const std::size_t at = out.size();
    out.resize(at + prefix.size() + ascii_repr_room(data.size()));
    char* end = write_quoted(std::copy(prefix.begin(), prefix.end(), out.data() + at), data);
    out.resize(std::size_t(end - out.data()));
}

}  // namespace

void append_byte_literal(std::string& out, std::string_view data) { append_quoted(out, "b", data); }

char* write_ascii_repr(char* p, std::string_view ascii) {
    // Most texts hold nothing to escape and no single quote: they go between
    // single quotes as they are, copied as they are checked.
    char* end = p;
    *end++ = '\'';
    for (char ch : ascii) {
        if (kBetweenSingle[static_cast<unsigned char>(ch)].size != 1) return write_quoted(p, ascii);
        *end++ = ch;
    }
    *end++ = '\'';
    return end;
}

void append_ascii_repr(std::string& out, std::string_view ascii) { append_quoted(out, {}, ascii); }

}  // namespace velmora
