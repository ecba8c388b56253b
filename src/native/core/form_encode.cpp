/*
 * Turns bytes into percent-encoded text in one loop that both public functions share; they differ
 * only in how a blank is written and in which extra characters stay.
 */
#include "core/form_encode.hpp"

namespace velmora {

namespace {

bool travels_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '~';
}

std::string encode(std::string_view bytes, bool blank_as_plus, std::string_view safe) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three bytes each is the worst case, so the loop never reallocates.
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        // Bytes from 0x80 up are escaped even when safe holds them.
        if (travels_as_is(c) || (c < 0x80 && safe.find(char(c)) != std::string_view::npos)) {
            out += char(c);
        } else if (c == ' ' && blank_as_plus) {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string form_url_encode(std::string_view bytes) { return encode(bytes, true, ""); }

std::string percent_encode(std::string_view bytes, std::string_view safe) {
    return encode(bytes, false, safe);
}

}  // namespace velmora
