// The domestic order book's own rules: how a new order's record is filled,
// how replies move an order (with the fill-before-acknowledgement and "9948"
// freeze rules) and how fills add up.
#pragma once

#include "engine/order_book.hpp"

namespace velmora::homewire {

using py::OrderBook;
using py::Rec;

void fill_new_order(OrderBook& book, const Rec& order, const Rec& request, nb::handle seq);
nb::object parse_reply(OrderBook& book, const Rec& reply, nb::handle seq);
void merge_fill(OrderBook& book, const Rec& order, const Rec& fill);
void seed_from_fill(OrderBook& book, const Rec& order, const Rec& fill);

}  // namespace velmora::homewire
