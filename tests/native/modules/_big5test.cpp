// The C++ Big5 decoder, reachable from pytest so it can be checked against
// the interpreter's own codec.
#include "core/big5.hpp"
#include "py/common.hpp"

NB_MODULE(_big5test, m) {
    // The text the bytes decode to, or None where the decoder refuses them.
    m.def("decode", [](nb::bytes big5) -> nb::object {
        std::string utf8;
        if (!velmora::big5_to_utf8({big5.c_str(), big5.size()}, utf8)) return nb::none();
        return nb::str(utf8.data(), utf8.size());
    });
}
