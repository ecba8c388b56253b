// Numbering of the tick records that `velmora.quote.homerecs` lends to its
// client through its row-records table (the order the module defines them).
#pragma once

#include <cstddef>

namespace velmora::homerecs {

enum TickRecord : size_t {
    kTrade,
    kHighLow,
    kBeforeTrade,
    kIndex,
    kBidOffer,
    kBeforeBidOffer,
    kOpen,
    kSettle,
    kTickRecordCount
};

}  // namespace velmora::homerecs
