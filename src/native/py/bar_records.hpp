// The history-bar records that each futures quote record module defines with
// the same fields: `BarData` (built empty, then filled field by field) and
// `BarDataResponse`.
#pragma once

#include "py/common.hpp"

namespace velmora::py {

// Defines `BarData` and `BarDataResponse` in `m`, in this order.
void define_bar_records(nb::module_ m);

}  // namespace velmora::py
