// The message records nested in an order-message class: the request (its
// wire fields, each starting at its initial value) and the reply and fill
// messages, each built from the list of a received body's fields.
#pragma once

#include "py/columns.hpp"

namespace velmora::engine {

struct OrderBookVariant;

// Defines the variant's request record class in `owner`. Returns what makes
// its records without a Python call (kept for the process): a new record of
// `cls` as cls() makes it, or nothing when `cls` is no longer that class with
// the constructor it was defined with (the caller then calls it).
using RequestMaker = nb::object (*)(nb::handle cls);
RequestMaker define_request_record(nb::handle owner, const OrderBookVariant& variant);

// Defines `record` in `owner`: its __init__(data) takes exactly a list and
// reads each column from its position, numbers through the module's `Common`.
void define_body_record(nb::handle owner, const py::ColumnLayout& record, const OrderBookVariant& variant);

}  // namespace velmora::engine
