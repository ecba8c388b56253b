// Received order-service frames, as the order clients read them.
#pragma once

#include "py/common.hpp"

namespace velmora::engine {

// The body fields of a received order-service frame, decoded from Big5
// (strict, the interpreter's codec: GIL held). `frame` is whole, as
// received; when its header says the body was transformed, `common`'s
// bit_array_to_shift_right undoes that first.
nb::list order_body_fields(nb::handle common, nb::bytes frame);

}  // namespace velmora::engine
