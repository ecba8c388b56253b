// What moves the book, the steps both variants share: a request sent (a new
// order entered, a known one asked), a fill merged, an error frame taken.
// A reply's merge is the variant's own rule (OrderBookVariant::parse_reply).
// Each takes the book lock; GIL held.
#pragma once

#include "py/common.hpp"

namespace velmora::engine {

class OrderBook;

// The frame of request `obj` under a new sequence number, and the book
// entered or asked: (seq, frame, frame's text form).
nb::tuple order_send(OrderBook& book, nb::handle obj);

// The order and fill records a fill makes; nothing for a repeat.
nb::object parse_match(OrderBook& book, nb::handle obj, nb::handle seq);

// The order an error frame about request `seq` names, its status set; nothing
// when no order is filed under it.
nb::object parse_error(OrderBook& book, nb::handle returncode, nb::handle message, nb::handle seq);

}  // namespace velmora::engine
