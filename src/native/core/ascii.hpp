// ASCII checks on the bytes of quote fields. No Python.
#pragma once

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

}  // namespace velmora
