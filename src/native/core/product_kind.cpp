#include "core/product_kind.hpp"

#include <cstddef>

namespace velmora {

namespace {

bool starts_character(unsigned char byte) { return (byte & 0xC0) != 0x80; }

}  // namespace

char product_kind(std::string_view id) noexcept {
    if (id.find('/') != std::string_view::npos) return '4';
    std::size_t characters = 0;
    for (unsigned char byte : id) characters += starts_character(byte);
    if (characters < 6) return '1';  // three + at least one + two
    // Walk characters [3, characters - 2): each must be one ASCII digit.
    std::size_t index = 0;
    for (unsigned char byte : id) {
        if (starts_character(byte)) ++index;  // index of the character this byte belongs to, from 1
        std::size_t character = index - 1;
        if (character < 3 || character >= characters - 2) continue;
        if (byte < '0' || byte > '9') return '1';
    }
    return '2';
}

}  // namespace velmora
