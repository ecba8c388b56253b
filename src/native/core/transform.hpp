// The order-service frame transform. Every byte between the header and the
// end byte is rotated by one bit; the header and the end byte travel as they
// are, so a link cuts a transformed frame by the same length rule as a plain
// one and a receiver reads the header before it restores the body.
#pragma once

#include <cstddef>
#include <span>

namespace velmora {

// In place: rotates left by one bit each byte after the first
// `header_length` bytes and before the last byte. A frame too short to have
// such bytes is left as it is.
void rotate_body_left(std::span<unsigned char> frame, std::size_t header_length) noexcept;

// The inverse of rotate_body_left for the same header length.
void rotate_body_right(std::span<unsigned char> frame, std::size_t header_length) noexcept;

}  // namespace velmora
