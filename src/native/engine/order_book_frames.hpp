// Received order-service frames, as the order clients read them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "py/common.hpp"

namespace velmora::engine {

// A field of a received body in which a byte could not be read.
struct UnreadField {
    std::size_t position;
    std::string_view bytes;  // the field as received
};

// The fields of a received order body, split at 0x01 and read as the order
// servers write them: Big5, and the broker's code page where Big5 has no
// character (core/big5.hpp). In the fields at `free_text` (what the server
// writes for people: a note, a message) a byte that still cannot be read
// becomes U+FFFD and the field joins `unread`; in any other field it fails
// the body with the UnicodeDecodeError of the "big5" codec. GIL held.
nb::list order_body_texts(std::string_view body, std::span<const std::size_t> free_text,
                          std::vector<UnreadField>& unread);

// The body fields of a received order-service frame, read as above with no
// free text. `frame` is whole, as received; when its header says the body
// was transformed, `common`'s bit_array_to_shift_right undoes that first.
nb::list order_body_fields(nb::handle common, nb::bytes frame);

}  // namespace velmora::engine
