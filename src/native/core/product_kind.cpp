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
    std::size_t begun = 0;           // characters begun so far, this byte's included
    for (unsigned char byte : id) {
        begun += starts_character(byte);
        bool in_middle = begun > 3 && begun <= characters - 2;
        if (in_middle && (byte < '0' || byte > '9')) return '1';
    }
    return '2';
}

}  // namespace velmora
