// An order request on the wire: the request record rendered into the body
// (every field's text form in wire order, each followed by 0x01) and into the
// text that is signed; and the sequence numbers requests go out under.
#pragma once

#include <string>

#include "py/common.hpp"

namespace velmora::engine {

class OrderBook;
struct OrderBookVariant;

// The wire body of `request`; with `refuse_separator`, a field whose text
// holds 0x01 raises ValueError.
std::string render_body(const OrderBookVariant& variant, nb::handle request, bool refuse_separator);

// The signed text: the text form of every field but the signature's own two,
// each followed by one blank.
nb::str render_signed_text(const OrderBookVariant& variant, nb::handle request);

// The next sequence number of `book`: its prefix and a counter that wraps
// (the book's owner hears of a wrap); after a wrap, a number the book still
// holds is passed over.
nb::object draw_seq(OrderBook& book);

}  // namespace velmora::engine
