// Request sequence numbers of the order services: a prefix, then a counter
// of at least four digits, carried in a 10-byte header field. A prefix that
// leaves no room for four digits is refused, and the counter wraps before the
// number outgrows the field, so a reply always carries back the whole number
// it answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::size_t kSeqFieldWidth = 10;
inline constexpr std::size_t kSeqMinDigits = 4;
inline constexpr std::size_t kSeqMaxPrefix = kSeqFieldWidth - kSeqMinDigits;

// A prefix of `prefix_bytes` bytes leaves room for four digits.
constexpr bool seq_prefix_fits(std::size_t prefix_bytes) { return prefix_bytes <= kSeqMaxPrefix; }

struct NextSerial {
    uint64_t value;
    bool wrapped;  // the counter started again at 1
};

// The serial after `current` for a prefix of `prefix_bytes` bytes (one that
// fits): current + 1, or 1 when that many digits no longer fit the field
// beside the prefix.
NextSerial next_serial(uint64_t current, std::size_t prefix_bytes);

// prefix + serial in decimal, zero-padded to four digits.
std::string format_seq(std::string_view prefix, uint64_t serial);

}  // namespace velmora
