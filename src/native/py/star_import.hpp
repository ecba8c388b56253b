// `from <module> import *` for binding modules.
#pragma once

#include "py/common.hpp"

namespace velmora::py {

// Binds into `target` what `from source import *` would: the names of
// `__all__` when the source defines it, else every public name, in order.
void star_import(nb::module_ target, const char* source);

}  // namespace velmora::py
