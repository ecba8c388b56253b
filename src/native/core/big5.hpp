// Big5 to UTF-8, with the answers of the interpreter's codecs: a byte below
// 0x80 stands for itself; any other byte opens a two-byte character. No
// Python: safe on a link's receive thread without the GIL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Strict Big5, as the interpreter's "big5" codec reads it. Replaces `utf8` by
// the UTF-8 form of `big5` (its storage is reused from call to call); false on
// an invalid or cut-off sequence, leaving `utf8` empty. The output is cut by
// character, so a trail byte equal to an ASCII separator ('|' in 四, A5 7C)
// never shows as that separator.
bool big5_to_utf8(std::string_view big5, std::string& utf8);

// What a lenient read left unread: how many bytes became U+FFFD, and the
// offset of the first of them.
struct Big5Unread {
    std::size_t count = 0;
    std::size_t first = 0;  // meaningful when count > 0
};

// The order servers' text, which the broker writes in its code page (CP950):
// Big5 as above, and where Big5 has no character for a pair, the code page's
// (the euro sign A3 E1, 碁 F9 D6 and the rest of lead byte F9). The 11 pairs
// the two read differently keep Big5's reading. A byte that neither reads
// becomes U+FFFD and the next byte is read afresh, as the codecs' "replace"
// does, so what follows a stray lead byte survives. `utf8` as above.
Big5Unread code_page_big5_to_utf8(std::string_view big5, std::string& utf8);

}  // namespace velmora
