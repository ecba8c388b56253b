// The UTF-8 check against a plain decoder written from the definition
// (shortest form, no surrogates, nothing above U+10FFFF), and the character
// prefix against the same decoder's character count.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/quote_body.hpp"
#include "fuzz_check.hpp"

namespace {

// The number of characters of `text`, or nothing when it is not UTF-8.
std::optional<size_t> reference_length(std::string_view text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++characters) {
        auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        unsigned char lead = byte(i);
        size_t n = lead < 0x80           ? 1
                   : (lead >> 5) == 0x6  ? 2
                   : (lead >> 4) == 0xE  ? 3
                   : (lead >> 3) == 0x1E ? 4
                                         : 0;
        if (n == 0 || i + n > text.size()) return std::nullopt;
        uint32_t code = n == 1 ? lead : lead & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
            code = code << 6 | (byte(i + k) & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        i += n;
    }
    return characters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<size_t> characters = reference_length(text);
    FUZZ_CHECK(velmora::is_utf8(text) == characters.has_value());
    for (size_t count : {size_t(0), size_t(1), size_t(2), size_t(4), size / 2, size + 1}) {
        std::string_view prefix = velmora::utf8_prefix(text, count);
        FUZZ_CHECK(text.substr(0, prefix.size()) == prefix);
        if (characters) FUZZ_CHECK(reference_length(prefix) == std::min(count, *characters));
    }
    return 0;
}
