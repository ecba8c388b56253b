// Strict Big5 to UTF-8, with the answers of the interpreter's "big5" codec:
// a byte below 0x80 stands for itself; any other byte opens a two-byte
// character that must be in the codec's table. No Python: safe on a link's
// receive thread without the GIL.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Appends the UTF-8 form of `big5` to `utf8`. On an invalid or cut-off
// sequence returns false and leaves `utf8` as it was. The output is cut by
// character, so a trail byte equal to an ASCII separator ('|' in 四, A5 7C)
// never shows as that separator.
bool big5_to_utf8(std::string_view big5, std::string& utf8);

}  // namespace velmora
