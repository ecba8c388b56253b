// Link threads leave the GIL around every blocking call, and park instead of
// coming back into a finalizing interpreter (py/gil.hpp).
#pragma once

#include "py/gil.hpp"

namespace velmora::streamlink {

// Without the GIL: parks instead of returning into a finalizing interpreter.
inline void before_taking_gil() {
    if (py::interpreter_finalizing()) py::park_until_exit();
}

using py::without_gil;

}  // namespace velmora::streamlink
