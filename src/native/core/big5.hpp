// Strict Big5 to UTF-8, with the answers of the interpreter's "big5" codec:
// a byte below 0x80 stands for itself; any other byte opens a two-byte
// character that must be in the codec's table. No Python: safe on a link's
// receive thread without the GIL.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Replaces `utf8` by the UTF-8 form of `big5` (its storage is reused from
// call to call); false on an invalid or cut-off sequence, leaving `utf8`
// empty. The output is cut by character, so a trail byte equal to an ASCII
// separator ('|' in 四, A5 7C) never shows as that separator.
bool big5_to_utf8(std::string_view big5, std::string& utf8);

}  // namespace velmora
