#include "core/order_seq.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace velmora {

NextSerial next_serial(uint64_t current, std::size_t prefix_bytes) {
    constexpr auto kPowersOfTen = [] {
        std::array<uint64_t, kSeqFieldWidth + 1> powers{};
        uint64_t power = 1;
        for (uint64_t& p : powers) {
            p = power;
            power *= 10;
        }
        return powers;
    }();
    uint64_t limit = kPowersOfTen[kSeqFieldWidth - std::min(prefix_bytes, kSeqMaxPrefix)];
    // Compared before adding: a counter at the top of its range starts again
    // at 1 rather than overflowing to 0, so every serial lies in 1..limit-1.
    if (current >= limit - 1) return {1, true};
    return {current + 1, false};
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
