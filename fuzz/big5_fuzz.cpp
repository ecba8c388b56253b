// The Big5 decoders over any bytes. Strict: what it accepts becomes valid
// UTF-8 whose ASCII is exactly the input's single-byte characters, in order
// (a trail byte that looks like a separator never turns into one); what it
// refuses leaves nothing behind. The order servers' reading accepts all: it
// agrees with the strict reading wherever that one reads, gives valid UTF-8
// whose U+FFFD are the bytes it reports unread, and keeps every 0x01 (never a
// trail byte), so a body's fields stay where they were.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/big5.hpp"
#include "core/quote_body.hpp"
#include "fuzz_check.hpp"

namespace {

std::size_t count_of(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

void check_code_page(std::string_view big5, bool strict_read, const std::string& strict) {
    static std::string utf8 = "left from an earlier call";
    velmora::Big5Unread unread = velmora::code_page_big5_to_utf8(big5, utf8);
    FUZZ_CHECK(velmora::is_utf8(utf8));
    FUZZ_CHECK(utf8.size() <= 3 * big5.size());
    if (strict_read) FUZZ_CHECK(unread.count == 0 && utf8 == strict);
    FUZZ_CHECK(count_of(utf8, "\xEF\xBF\xBD") == unread.count);
    if (unread.count)
        FUZZ_CHECK(unread.first < big5.size() && static_cast<unsigned char>(big5[unread.first]) >= 0x80);
    FUZZ_CHECK(std::count(utf8.begin(), utf8.end(), '\x01') == std::count(big5.begin(), big5.end(), '\x01'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view big5(reinterpret_cast<const char*>(data), size);
    static std::string utf8 = "left from an earlier call";
    if (!velmora::big5_to_utf8(big5, utf8)) {
        FUZZ_CHECK(utf8.empty());
        check_code_page(big5, false, utf8);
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
    check_code_page(big5, true, utf8);
    return 0;
}
