// Checks on the bytes of quote fields, inline for their short texts. No Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora {

// Whether every byte of `text` is below 0x80; eight bytes at a time.
inline bool is_ascii(std::string_view text) noexcept {
    const char* p = text.data();
    const char* end = p + text.size();
    uint64_t high = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; p != end; ++p) high |= static_cast<unsigned char>(*p);
    return (high & 0x8080808080808080ULL) == 0;
}

// Whether `a` and `b` hold the same bytes: for the short texts of quote
// fields, compared inline eight bytes at a time rather than by a library call.
inline bool same_bytes(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    size_t n = a.size();
    for (; n >= 8; n -= 8, p += 8, q += 8) {
        uint64_t x, y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        if (x != y) return false;
    }
    for (; n; --n, ++p, ++q)
        if (*p != *q) return false;
    return true;
}

}  // namespace velmora
