#include "core/big5.hpp"

#include <cstdint>
#include <cstring>

namespace velmora {

namespace {

#include "core/big5_table.inc"

// The table's index of a trail byte, or kTrailCount when no character has it.
constexpr unsigned trail_index(unsigned char trail) {
    if (trail >= 0x40 && trail <= 0x7E) return trail - 0x40u;
    if (trail >= 0xA1 && trail <= 0xFE) return trail - 0xA1u + (0x7Fu - 0x40u);
    return kTrailCount;
}

uint16_t code_point(unsigned char lead, unsigned char trail) {
    unsigned t = trail_index(trail);
    if (lead < kFirstLead || lead > kLastLead || t == kTrailCount) return 0;
    return kCodePoints[(lead - kFirstLead) * kTrailCount + t];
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

}  // namespace

bool big5_to_utf8(std::string_view big5, std::string& utf8) {
    utf8.clear();
    utf8.reserve(big5.size() + big5.size() / 2);  // a character: 2 bytes in, 3 out
    const auto* p = reinterpret_cast<const unsigned char*>(big5.data());
    const auto* end = p + big5.size();
    while (p < end) {
        // Quote bodies are mostly ASCII: copy runs of it whole.
        const unsigned char* run = p;
        uint64_t word;
        while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) p += 8;
        while (p < end && *p < 0x80) ++p;
        utf8.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        uint16_t cp = end - p >= 2 ? code_point(p[0], p[1]) : 0;
        if (cp == 0) {
            utf8.clear();
            return false;
        }
        append_utf8(utf8, cp);
        p += 2;
    }
    return true;
}

}  // namespace velmora
