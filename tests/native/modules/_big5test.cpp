// The C++ Big5 decoders, reachable from pytest so they can be checked against
// the interpreter's own codecs.
#include "core/big5.hpp"
#include "py/common.hpp"

NB_MODULE(_big5test, m) {
    // The text the bytes decode to, or None where the decoder refuses them.
    m.def("decode", [](nb::bytes big5) -> nb::object {
        std::string utf8;
        if (!velmora::big5_to_utf8({big5.c_str(), big5.size()}, utf8)) return nb::none();
        return nb::str(utf8.data(), utf8.size());
    });
    // The order servers' reading: (text, bytes replaced, offset of the first).
    m.def("decode_code_page", [](nb::bytes big5) {
        std::string utf8;
        velmora::Big5Unread unread = velmora::code_page_big5_to_utf8({big5.c_str(), big5.size()}, utf8);
        return nb::make_tuple(nb::str(utf8.data(), utf8.size()), unread.count, unread.first);
    });
}
