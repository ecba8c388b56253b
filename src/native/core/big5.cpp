#include "core/big5.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace velmora {

namespace {

#include "core/big5_table.inc"

constexpr uint16_t kReplacement = 0xFFFD;

// The table's index of a trail byte, or kTrailCount when no character has it.
constexpr unsigned trail_index(unsigned char trail) {
    if (trail >= 0x40 && trail <= 0x7E) return trail - 0x40u;
    if (trail >= 0xA1 && trail <= 0xFE) return trail - 0xA1u + (0x7Fu - 0x40u);
    return kTrailCount;
}

// 0: no Big5 character.
uint16_t big5_code_point(unsigned char lead, unsigned char trail) {
    unsigned t = trail_index(trail);
    if (lead < kFirstLead || lead > kLastLead || t == kTrailCount) return 0;
    return kCodePoints[(lead - kFirstLead) * kTrailCount + t];
}

// Big5 first; what Big5 lacks, from the code page. 0: neither reads the pair.
uint16_t code_page_code_point(unsigned char lead, unsigned char trail) {
    if (uint16_t cp = big5_code_point(lead, trail)) return cp;
    uint16_t bytes = static_cast<uint16_t>(lead << 8 | trail);
    const auto* found = std::lower_bound(std::begin(kCodePageOnly), std::end(kCodePageOnly), bytes,
                                         [](const CodePageOnlyPair& p, uint16_t b) { return p.bytes < b; });
    return found != std::end(kCodePageOnly) && found->bytes == bytes ? found->code_point : 0;
}

void append_utf8(std::string& out, uint16_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reads `big5` into `utf8`, each pair through `code_point`. A byte that opens
// no character goes to `unread` with its offset: true takes it as U+FFFD and
// reads on from the next byte, false stops and leaves `utf8` empty.
template <class CodePoint, class Unread>
bool read_big5(std::string_view big5, std::string& utf8, CodePoint code_point, Unread unread) {
    utf8.clear();
    utf8.reserve(big5.size() + big5.size() / 2);  // a character: 2 bytes in, 3 out
    const auto* begin = reinterpret_cast<const unsigned char*>(big5.data());
    const auto* p = begin;
    const auto* end = p + big5.size();
    while (p < end) {
        // Bodies are mostly ASCII: copy runs of it whole.
        const unsigned char* run = p;
        uint64_t word;
        while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) p += 8;
        while (p < end && *p < 0x80) ++p;
        utf8.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        if (uint16_t cp = end - p >= 2 ? code_point(p[0], p[1]) : 0) {
            append_utf8(utf8, cp);
            p += 2;
        } else if (unread(static_cast<std::size_t>(p - begin))) {
            append_utf8(utf8, kReplacement);
            p += 1;
        } else {
            utf8.clear();
            return false;
        }
    }
    return true;
}

}  // namespace

bool big5_to_utf8(std::string_view big5, std::string& utf8) {
    return read_big5(big5, utf8, big5_code_point, [](std::size_t) { return false; });
}

Big5Unread code_page_big5_to_utf8(std::string_view big5, std::string& utf8) {
    Big5Unread unread;
    read_big5(big5, utf8, code_page_code_point, [&unread](std::size_t at) {
        if (unread.count++ == 0) unread.first = at;
        return true;
    });
    return unread;
}

}  // namespace velmora
