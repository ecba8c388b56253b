// One order as a value: everything that decides what its record shows, and
// the events that move it, each a deterministic function of the value and
// the event alone. Plain C++ (no interpreter), so that the unit tests and
// the fuzz target drive exactly what the books run.
//
// Every quantity is kept in a form that any arrival order of the server's
// messages reaches alike: fills as a set keyed by their id, what answers took
// away as the union of the working ranges they took, the least figure the
// server reported still working, the most it reported filled or taken away.
// What the user does (requests, take-backs) and what answers it (refusals)
// is kept in send order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/order_state_parts.hpp"

namespace velmora::engine {

// A request of the user's, known by the number it was sent under (never 0).
using RequestId = std::uint64_t;
inline constexpr RequestId kNoRequest = 0;
// A fill's or answer's own key (a hashed execid or reply serial; 0: none).
using EventKey = std::uint64_t;

// What an order works at; what the broker confirmed last or a change asks.
struct Terms {
    double price = 0, stop_price = 0;
    ShortText type, condition, open_close;
    bool operator==(const Terms&) const = default;
};

// An order that never rests (immediate-or-cancel, fill-or-kill): once the
// exchange has it, what did not fill at once is taken away.
bool never_rests(std::string_view condition);

enum class Ask : std::uint8_t { new_order, cancel, reduce, change };

// A request still waiting for its answer.
struct Pending {
    RequestId id = kNoRequest;
    Ask ask = Ask::new_order;
    Terms terms;  // a change's
    bool operator==(const Pending&) const = default;
};

// A request the broker refused, and what it said.
struct Refusal {
    RequestId id = kNoRequest;
    std::string text, code;
    bool operator==(const Refusal&) const = default;
};

// How far the order's size is known.
enum class Size : std::uint8_t { unknown, guessed, known };

// An answer of the server's: the acknowledgement of the new order (`ask`
// new_order) or of a cancel, reduction or price change, the user's own
// (`request`) or one made elsewhere (kNoRequest). Figures it does not carry
// are below 0.
struct Answer {
    Ask ask = Ask::new_order;
    RequestId request = kNoRequest;
    EventKey serial = 0;
    long long size = -1;         // the order's size as the answer names it
    bool size_is_order = false;  // the figure is the order's (else maybe the request's own)
    long long before = -1;       // what worked before a cancel or reduction
    long long leaves = -1;       // what works after it
    long long cumulative = -1;   // what has filled
    std::optional<Terms> terms;  // what the order works at, where the answer says
};

// A fill: `quantity` lots, leaving `leaves` working (below 0: nothing), and
// `cumulative` filled in all (below 0: not carried).
struct Fill {
    EventKey id = 0;
    long long quantity = 0, leaves = -1, cumulative = -1;
    bool leaves_told = true;  // false: the fill says nothing of what still works
};

// The answer or fill that says the most about the order's status, by where
// it stands in the server's own day: the less it left working the later it
// came; at one level a change came after what brought the order there.
struct Confirmed {
    enum Kind : std::uint8_t { none, acknowledged, changed, reduced, cancelled, filled } kind = none;
    long long leaves = -1;
    EventKey serial = 0;  // the server's number: at one level, the higher came later
    bool operator==(const Confirmed&) const = default;
};

// What few orders see: answers that take lots away, price changes, fills
// over a request, refusals.
struct SeldomState {
    // The working ranges answers took away, [low, high), kept disjoint.
    ShortList<std::pair<long long, long long>, 1> taken_ranges;
    // The most the server's answers said taken away, as size - cumulative - leaves.
    long long answered_away = 0;
    Confirmed terms_from;                          // where the last confirmed price change stood
    long long took_leaves = -1, took_before = -1;  // of the answer that took away the last lots
    // A fill came while the user's requests up to this one were out: the
    // record shows what filled over them until a later request.
    RequestId filled_over = kNoRequest;
    ShortList<RequestId, 1> refused;
    std::optional<Refusal> refusal;  // the latest, until an answer or fill overtakes it
    bool operator==(const SeldomState&) const = default;
};

// The flags and kinds come last, side by side: a value is kept per order for
// the whole session.
struct OrderState {
    long long size = 0;
    // Fills by their key, in arrival order: what is filled is their sum, or
    // the server's cumulative figure where that is more.
    ShortList<std::pair<EventKey, long long>, 2> fills;
    long long cumulative = 0;
    // The least that fills said had filled or still worked (-1: none said):
    // the rest of the order was taken away, whether an answer told it yet or not.
    long long least_told = -1;
    // The least the server said still works (-1: it has said nothing).
    long long least_working = -1;
    Terms terms;                     // what the broker confirmed last (the request's until then)
    Confirmed last;                  // what the status follows while lots work
    std::vector<Pending> out;        // the user's requests still out, in send order
    ShortList<EventKey, 2> answers;  // the answers merged, by their key
    Seldom<SeldomState> seldom;
    Size size_known = Size::unknown;
    Confirmed::Kind took = Confirmed::none;  // the answer that took away the last lots
    Confirmed::Kind final_kind = Confirmed::none;
    bool immediate = false;      // the order never rests
    bool acknowledged = false;   // the exchange has the order
    bool merged = false;         // any answer or fill reached the order
    bool terms_changed = false;  // a price change was confirmed: only a later one moves the terms
    bool send_failed = false;    // the new order's frame never left
    bool rejected = false;       // the new order was refused before the server held it
    bool final = false;

    bool operator==(const OrderState&) const = default;
};

// ---- transitions ----------------------------------------------------------------
// Each returns whether the event was new: a repeat changes nothing.

// A new order sent under `id`: `size` lots at `terms`.
OrderState new_order(RequestId id, long long size, Terms terms);
// The same, made in `fresh` (a value as unknown_order() makes it), in place.
void new_order(OrderState& fresh, RequestId id, long long size, Terms terms);
// An order first met in a fill or answer, nothing known of it yet.
OrderState unknown_order();
// A cancel, reduction or price change sent under `id` (a change with `terms`).
bool request_sent(OrderState& s, Pending request);
// The frame of request `id` never left: it is no longer out, nothing else changes.
bool send_failed(OrderState& s, RequestId id);
bool acknowledged(OrderState& s, const Answer& a);
bool answered(OrderState& s, const Answer& a);
// The broker refused request `id` with `text`/`code` (empty: no status of
// its own, the order shows what it did). A refusal that names no request
// (kNoRequest) is known by its `serial`, else by its text; it answers the
// user's latest request still out, if any.
bool refused(OrderState& s, RequestId id, std::string text, std::string code, EventKey serial = 0);
bool filled(OrderState& s, const Fill& f);
// Two records turned out to be one order: `into` takes what `from` knows.
void join(OrderState& into, const OrderState& from);

// What is filled, what answers took away, and what fills said was taken away.
long long filled_lots(const OrderState& s);
long long answered_lots(const OrderState& s);
long long told_away(const OrderState& s);

}  // namespace velmora::engine
