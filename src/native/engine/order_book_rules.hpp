// What keeps an order's status true whatever order acknowledgements, fills,
// refusals and the user's requests meet it in: an order that has nothing left
// working keeps the final status it shows, and an order has one record.
// Both books' merges and the request marks ask these before they set a
// status. GIL and book lock held.
#pragma once

#include <algorithm>

#include "engine/order_book_fields.hpp"
#include "engine/order_book_terms.hpp"

namespace velmora::engine {

class OrderBook;

// What a request, reply or fill is, read from its execution type. A request
// may also name a price change "M"; replies and fills never do.
enum class Exec { new_order, cancel, reduce, change, error, part_fill, full_fill, other };
Exec exec_of(nb::handle type);
inline bool is_fill(Exec kind) { return kind == Exec::part_fill || kind == Exec::full_fill; }

// The order shows `status` (text and code: a pending and a settled status
// may share a code).
bool shows(const Rec& order, Status status);

// An order met without its seq takes `seq` (a header's, stripped as
// order_send gives it); one that has its seq keeps it.
void keep_own_seq(const Rec& order, nb::handle seq);

// The order's status is final and stays whatever comes later: a confirmed
// cancel, or with nothing left working every lot filled or the rest reduced
// away. Read before a merge changes the order.
bool settled(const Rec& order);

// The status fills give an order with `still_working` lots working: filled
// once nothing works, unless lots the book took as taken away still wait for
// the answer that took them (an order killed after a part filled reads as
// that answer says, not filled).
Status fill_status(const OrderBook& book, const Rec& order, long long still_working);

// `named` can be the order's size: more than nothing, and no less than what
// filled and what was taken away (an answer may name its request's own
// quantity instead).
bool names_a_size(const Rec& order, long long named);

// A reply that names the order's size corrects a size the book guessed,
// before its quantities are applied.
void learn_size(OrderBook& book, const Rec& order, const Rec& reply);
// A guessed size grows to hold what the book has learnt of the order. What
// works of such an order is what the server said last, never what the guess
// leaves, so that the guess is no reason to settle, clamp or drop.
void grow_guessed_size(const Rec& order);

// The order shows a request of the user's sent and not yet answered.
bool pending(const Rec& order);

// Looks an order up as OrderBook::find does. An order found by its sequence
// number while another record holds its order number (made by what arrived
// before the number was filed: a fill without a sequence number, an answer
// to a request made elsewhere) takes that record's news and its place in
// every map, so the order has one record from then on.
Rec find_order(OrderBook& book, nb::handle seq, nb::handle orderno, bool* by_seq);

}  // namespace velmora::engine
