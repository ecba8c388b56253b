// Numbering of the quote records that `velmora.quote.stockrecs` lends to its
// client through its row-records table (the order the module defines them).
#pragma once

#include <cstddef>

namespace velmora::stockrecs {

enum Kind : size_t { kBase, kOtcBase, kTick, kTickOpenClose, kIndex, kKindCount };

}  // namespace velmora::stockrecs
