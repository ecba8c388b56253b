#include "core/order_seq.hpp"

#include <algorithm>
#include <charconv>

namespace velmora {

NextSerial next_serial(uint64_t current, std::size_t prefix_bytes) {
    std::size_t digits = kSeqFieldWidth - std::min(prefix_bytes, kSeqMaxPrefix);
    uint64_t limit = 1;
    for (std::size_t i = 0; i < digits && limit <= UINT64_MAX / 10; ++i) limit *= 10;
    uint64_t next = current + 1;
    if (next >= limit) return {1, true};
    return {next, false};
}

std::string format_seq(std::string_view prefix, uint64_t serial) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, serial).ptr;
    std::size_t count = std::size_t(end - digits);
    std::string out;
    out.reserve(prefix.size() + std::max(count, kSeqMinDigits));
    out.append(prefix);
    if (count < kSeqMinDigits) out.append(kSeqMinDigits - count, '0');
    out.append(digits, count);
    return out;
}

}  // namespace velmora
