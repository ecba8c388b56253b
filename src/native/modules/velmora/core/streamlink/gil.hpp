// Link threads leave the GIL around every blocking call, and park instead of
// coming back into a finalizing interpreter (py/gil.hpp).
#pragma once

#include "py/gil.hpp"

namespace velmora::streamlink {

using py::without_gil;

}  // namespace velmora::streamlink
