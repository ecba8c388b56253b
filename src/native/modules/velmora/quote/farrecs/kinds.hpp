// Numbering of the tick records that `velmora.quote.farrecs` lends to its
// client through its row-records table (the order the module defines them),
// and the layout of the rows they are built from.
#pragma once

#include <cstddef>

namespace velmora::farrecs {

enum Kind : size_t { kTrade, kBid, kOffer, kImplied, kHighLow, kOpenClose, kSettle, kKindCount };

// A foreign record's row: the seven values of its contract (in the order
// `FContract` declares them), then the values of its item, the kind code first.
constexpr size_t kContractValues = 7;
constexpr size_t kItemAt = kContractValues;

}  // namespace velmora::farrecs
