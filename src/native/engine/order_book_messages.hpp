// The message records nested in an order-message class: the request (its
// wire fields, each starting at its initial value) and the reply and fill
// messages, each built from the list of a received body's fields.
#pragma once

#include "py/columns.hpp"

namespace velmora::engine {

struct OrderBookVariant;

// Defines the variant's request record class in `owner` (one per module).
void define_request_record(nb::handle owner, const OrderBookVariant& variant);
// A new record of `cls` as cls() makes it, without a Python call; nothing
// when `cls` is no longer the module's request class with the constructor it
// was defined with (the caller then calls it).
nb::object new_request_record(nb::handle cls);

// Defines `record` in `owner`: its __init__(data) takes exactly a list and
// reads each column from its position, numbers through the module's `Common`.
void define_body_record(nb::handle owner, const py::ColumnLayout& record, const OrderBookVariant& variant);

}  // namespace velmora::engine
