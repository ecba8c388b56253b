// The foreign order book's own rules: how a new order's record is filled
// (its product kind from the legs), and how replies and fills move an order
// (quantities only ever narrow towards the fills).
#pragma once

#include "engine/order_book.hpp"

namespace velmora::farwire {

using py::OrderBook;
using py::Rec;

void fill_new_order(OrderBook& book, const Rec& order, const Rec& request, nb::handle seq);
nb::object parse_reply(OrderBook& book, const Rec& reply, nb::handle seq);
void merge_fill(OrderBook& book, const Rec& order, const Rec& fill);
void seed_from_fill(OrderBook& book, const Rec& order, const Rec& fill);

}  // namespace velmora::farwire
