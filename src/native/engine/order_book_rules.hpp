// What the books read from the server's messages and the user's requests
// to move an order's state: the kind of a request, reply or fill, the terms
// a record names, the keys of answers and fills. GIL and book lock held.
#pragma once

#include "engine/order_book_fields.hpp"
#include "engine/order_book_terms.hpp"
#include "engine/order_state.hpp"

namespace velmora::engine {

class OrderBook;
struct OrderEntry;
struct OrderBookVariant;

// What a request, reply or fill is, read from its execution type. A request
// may also name a price change "M"; replies and fills never do.
enum class Exec { new_order, cancel, reduce, change, error, part_fill, full_fill, other };
Exec exec_of(nb::handle type);
inline bool is_fill(Exec kind) { return kind == Exec::part_fill || kind == Exec::full_fill; }
// The user's request or the answer of that kind.
Ask ask_of(Exec kind);

// An order met without its seq takes `seq` (a header's, stripped as
// order_send gives it); one that has its seq keeps it.
void keep_own_seq(const Rec& order, nb::handle seq);

// The terms a request or reply names (with the stop price and the open/close
// flag where the variant counts them).
Terms terms_of(const Rec& record, bool with_stop);

// A serial or fill id as an event key (0: none). A number keeps its order.
EventKey event_key(nb::handle text);

// The request of the user's that a message under `seq` answers, when it is
// one of `entry` (kNoRequest: one made elsewhere, or none).
RequestId answered_request(const OrderBook& book, const OrderEntry& entry, nb::handle seq);
// The same for an answer of kind `ask`: one under no request of the user's
// answers the user's earliest request of that kind still out (its seq was
// lost on the way), else none; a change's answer (`confirms`, its terms)
// only a change asking its price: another was made elsewhere.
RequestId answered_request(const OrderBook& book, const OrderEntry& entry, nb::handle seq, Ask ask,
                           const Terms* confirms = nullptr);

}  // namespace velmora::engine
