// The Big5 decoder over any bytes: what it accepts becomes valid UTF-8 whose
// ASCII is exactly the input's single-byte characters, in order (a trail byte
// that looks like a separator never turns into one); what it refuses leaves
// nothing behind.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/big5.hpp"
#include "core/quote_body.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view big5(reinterpret_cast<const char*>(data), size);
    static std::string utf8 = "left from an earlier call";
    if (!velmora::big5_to_utf8(big5, utf8)) {
        FUZZ_CHECK(utf8.empty());
        return 0;
    }
    FUZZ_CHECK(velmora::is_utf8(utf8));
    FUZZ_CHECK(utf8.size() <= 3 * big5.size());
    std::string single_bytes, ascii_out;
    for (size_t i = 0; i < big5.size(); i += static_cast<unsigned char>(big5[i]) < 0x80 ? 1 : 2)
        if (static_cast<unsigned char>(big5[i]) < 0x80) single_bytes += big5[i];
    for (char c : utf8)
        if (static_cast<unsigned char>(c) < 0x80) ascii_out += c;
    FUZZ_CHECK(single_bytes == ascii_out);
    return 0;
}
