#include "core/transform.hpp"

namespace velmora {

namespace {

// The bytes the transform touches: after the header, before the end byte.
std::span<unsigned char> body_of(std::span<unsigned char> frame, std::size_t header_length) {
    if (frame.size() <= header_length + 1) return {};
    return frame.subspan(header_length, frame.size() - header_length - 1);
}

}  // namespace

void rotate_body_left(std::span<unsigned char> frame, std::size_t header_length) noexcept {
    for (unsigned char& b : body_of(frame, header_length))
        b = static_cast<unsigned char>((b << 1) | (b >> 7));
}

void rotate_body_right(std::span<unsigned char> frame, std::size_t header_length) noexcept {
    for (unsigned char& b : body_of(frame, header_length))
        b = static_cast<unsigned char>((b >> 1) | (b << 7));
}

}  // namespace velmora
