// The frame rule shared by every family: a 50-byte header whose bytes 48 and
// 49 hold the body length (unsigned 16-bit, big-endian on every host), the
// body, one end byte. Writers append to a caller's buffer, which holds one
// frame from its first byte, so a hot path can reuse one buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::frame {

inline constexpr std::size_t kHeaderLength = 50;
inline constexpr std::size_t kEndLength = 1;
inline constexpr std::size_t kLengthOffset = 48;
inline constexpr std::size_t kMaxBodyLength = 0xFFFF;
inline constexpr char kSeparator = '\x01';  // between the fields of request bodies

// Local wall-clock time as HHMMSS + milliseconds, nine ASCII digits.
using ClockText = std::array<char, 9>;

// The body length from a header's bytes 48 and 49; `header` holds at least
// kHeaderLength bytes.
inline std::size_t body_length(std::span<const unsigned char> header) {
    return std::size_t(header[kLengthOffset]) << 8 | header[kLengthOffset + 1];
}

// A frame's whole size from its header: header, body and end byte.
inline std::size_t frame_length(std::span<const unsigned char> header) {
    return kHeaderLength + body_length(header) + kEndLength;
}

// Appends `bytes` cut or blank-padded to exactly `width` bytes (header fields).
void append_field(std::string& out, std::string_view bytes, std::size_t width);

// Appends UTF-8 `text` followed by blanks up to `characters` characters; a
// longer text is written whole (fixed-width body fields).
void append_padded(std::string& out, std::string_view text, std::size_t characters);

// Appends `fields` joined by the separator byte 0x01. A field holding that
// byte would shift every field after it, so it is refused with
// std::invalid_argument before anything is appended.
void append_joined(std::string& out, std::span<const std::string_view> fields);

// Throws std::invalid_argument when `field` holds the separator byte.
void require_no_separator(std::string_view field);

// Headers. Each appends the 50 header bytes with a zero length; finish()
// writes the length once the body is appended.
struct ServiceHeader {
    unsigned char head;
    std::string_view seq;         // cut or blank-padded to 10 bytes
    std::string_view function;    // cut or blank-padded to 3 bytes
    std::string_view systemcode;  // cut or blank-padded to 3 bytes
    char encode;                  // '1' transformed, '0' plain
};
void append_service_header(std::string& out, const ServiceHeader& header, const ClockText& time);
void append_quote_header(std::string& out, unsigned char head, const ClockText& time,
                         std::string_view userid);
void append_stock_header(std::string& out, unsigned char head, const ClockText& time,
                         std::string_view userid);

// Writes the length of the body that follows the header and appends `end`.
// A body over 65535 bytes has no length field; it throws std::length_error.
void finish(std::string& out, unsigned char end);

}  // namespace velmora::frame
