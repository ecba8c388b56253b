#include "engine/order_state.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/order_view.hpp"

namespace velmora::engine {

namespace {

// ---- keys -------------------------------------------------------------------

struct KeyHash {
    std::uint64_t h = 1469598103934665603ULL;
    KeyHash& add(const void* data, std::size_t size) {
        auto bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ULL;
        return *this;
    }
    KeyHash& add(long long n) { return add(&n, sizeof n); }
    KeyHash& add(double d) { return add(&d, sizeof d); }
    KeyHash& add(std::string_view text) { return add((long long)text.size()).add(text.data(), text.size()); }
};

// An answer is known by its serial; without one, by what it says about the
// order's quantities and terms (never by its free text or the request it
// came under: the same answer comes again under another header).
EventKey answer_key(const Answer& a) {
    KeyHash key;
    key.add((long long)a.ask);
    if (a.serial) return key.add((long long)a.serial).h | 1;  // serial keys are odd
    key.add(a.size).add(a.before).add(a.leaves).add(a.cumulative);
    if (a.terms) key.add(a.terms->price).add(a.terms->stop_price).add(a.terms->type).add(a.terms->condition);
    return key.h & ~EventKey(1);
}

EventKey refusal_key(const std::string& text, const std::string& code) {
    return KeyHash().add(text).add(code).h;
}

template <class List, class T>
bool holds(const List& items, const T& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// ---- where an event stands in the server's day ---------------------------------

// At one level of what works: the acknowledgement first, then what brought
// the order there (a fill, a cancel, a reduction), then a price change made at it.
int place_at_level(Confirmed::Kind kind) {
    switch (kind) {
        case Confirmed::none:
            return 0;
        case Confirmed::acknowledged:
            return 1;
        case Confirmed::changed:
            return 3;
        default:
            return 2;
    }
}

// Whether `b` came no earlier than `a` in the server's day: the less it left
// working, the later (a figure it did not carry: at the start).
bool no_earlier(const Confirmed& a, const Confirmed& b) {
    if (a.kind == Confirmed::none) return true;
    if (b.kind == Confirmed::none) return false;
    long long la = a.leaves < 0 ? LLONG_MAX : a.leaves, lb = b.leaves < 0 ? LLONG_MAX : b.leaves;
    if (la != lb) return lb < la;
    if (place_at_level(b.kind) != place_at_level(a.kind))
        return place_at_level(b.kind) > place_at_level(a.kind);
    return !a.serial || !b.serial || b.serial >= a.serial;
}

void note_last(OrderState& s, Confirmed event) {
    if (no_earlier(s.last, event)) s.last = event;
}

// ---- quantities -------------------------------------------------------------

void note_leaves(OrderState& s, long long leaves) {
    if (leaves < 0) return;
    if (s.least_working < 0 || leaves < s.least_working) s.least_working = leaves;
}

void note_cumulative(OrderState& s, long long cumulative) {
    s.cumulative = std::max(s.cumulative, cumulative);
}

// The working range [low, high) an answer took away joins the others; ranges
// that meet become one, so an answer that comes again takes nothing more.
void take_range(OrderState& s, long long low, long long high) {
    if (low < 0 || high <= low) return;
    ShortList<std::pair<long long, long long>, 1> merged;
    for (auto [l, h] : s.seldom->taken_ranges) {
        if (h < low || l > high) {
            merged.emplace_back(l, h);
        } else {
            low = std::min(low, l);
            high = std::max(high, h);
        }
    }
    merged.emplace_back(low, high);
    std::sort(merged.begin(), merged.end());
    s.seldom.edit().taken_ranges = std::move(merged);
}

// A guess grows to hold what the server reported: never a reason to settle.
void grow_guess(OrderState& s, long long reported) {
    if (s.size_known == Size::known || reported <= 0) return;
    s.size = std::max(s.size, reported);
    s.size_known = Size::guessed;
}

// A size an answer names. Any figure it names is at most the order's size,
// so one that may be its request's own quantity only raises a guess; the
// order's own figure becomes the size unless it falls below what filled and
// was taken away, or below a guess. A known size never changes.
void learn_size(OrderState& s, long long named, bool is_order) {
    if (named <= 0 || s.size_known == Size::known) return;
    if (!is_order) return grow_guess(s, named);
    if (named < filled_lots(s) + answered_lots(s)) return;
    if (s.size_known == Size::guessed && named < s.size) return;
    s.size = named;
    s.size_known = Size::known;
}

// What the server's answers said was taken away, at its most.
void note_answered_away(OrderState& s, long long away) {
    if (away > s.seldom->answered_away) s.seldom.edit().answered_away = away;
}

void note_told_away(OrderState& s, long long leaves, long long cumulative) {
    if (leaves < 0 || cumulative <= 0) return;
    if (s.least_told < 0 || cumulative + leaves < s.least_told) s.least_told = cumulative + leaves;
}

// The order settles once nothing is left to decide: every lot filled, or
// nothing working and lots taken away by an answer (or, for an order that
// never rests, by the exchange once it has the order).
void settle(OrderState& s) {
    if (s.final) return;
    long long filled = filled_lots(s);
    if (s.size_known == Size::known && filled >= s.size && filled > 0) {
        s.final = true;
        s.final_kind = Confirmed::filled;
        return;
    }
    if (working_lots(s) > 0) return;
    // A cancel answered with nothing left settles too when it names no
    // quantity it took (the lots were already counted taken by a fill).
    const SeldomState& seldom = *s.seldom;
    bool cancelled_all = s.took == Confirmed::cancelled && seldom.took_leaves == 0;
    if (answered_lots(s) > 0 || cancelled_all) {
        // Whether a reduction that left nothing took every lot waits for the
        // size, and for the fills and answers of every lot to arrive.
        if (s.took == Confirmed::reduced && seldom.took_leaves == 0 &&
            (s.size_known != Size::known || filled + answered_lots(s) < s.size))
            return;
        // A reduction that took every lot the order ever had reads as a cancel.
        bool all_away = s.took == Confirmed::cancelled ||
                        (seldom.took_leaves == 0 && s.size_known == Size::known &&
                         (seldom.took_before >= s.size || (filled == 0 && answered_lots(s) >= s.size)));
        s.final = true;
        s.final_kind = all_away || s.took == Confirmed::none ? Confirmed::cancelled : Confirmed::reduced;
    } else if (s.immediate && s.acknowledged && s.size_known == Size::known) {
        s.final = true;
        s.final_kind = Confirmed::cancelled;
    }
}

void drop_new_order(OrderState& s) {
    std::erase_if(s.out, [](const Pending& p) { return p.ask == Ask::new_order; });
    if (s.out.empty()) s.out.shrink_to_fit();  // most orders never see another request
}

// The server holds the order: the new order's request is answered, whatever
// came first.
void merged(OrderState& s) {
    s.merged = true;
    s.send_failed = false;
    drop_new_order(s);
    if (s.seldom->refusal) s.seldom.edit().refusal.reset();  // an answer or a fill overtakes a refusal
}

void drop_out(OrderState& s, RequestId id) {
    std::erase_if(s.out, [id](const Pending& p) { return p.id == id; });
}

// Whether an answer is one merged already: known by its key. Without a
// serial, the answer to a change of the user's still out that asks the price
// it confirms is new though an earlier answer said the same (two changes to
// one price); a serial names one answer, and a cancel or reduction that
// says what an earlier one said took nothing more.
bool repeat_answer(OrderState& s, const Answer& a) {
    EventKey key = answer_key(a);
    auto asks_it = [&](const Pending& p) {
        return p.id == a.request && p.ask == Ask::change && a.ask == Ask::change && a.terms &&
               p.terms.price == a.terms->price;
    };
    bool answers_out =
        !a.serial && a.request != kNoRequest && std::any_of(s.out.begin(), s.out.end(), asks_it);
    if (holds(s.answers, key) && !answers_out) return true;
    if (!holds(s.answers, key)) s.answers.push_back(key);
    return false;
}

// The condition an order was placed with decides whether it rests; an answer
// that does not say keeps what was known.
void take_terms(OrderState& s, const Terms& terms) {
    s.terms = terms;
    if (!terms.condition.empty()) s.immediate = never_rests(terms.condition);
}

}  // namespace

bool never_rests(std::string_view condition) { return condition == "I" || condition == "F"; }

long long filled_lots(const OrderState& s) {
    long long sum = 0;
    for (const auto& fill : s.fills) sum += fill.second;
    return std::max(sum, s.cumulative);
}

long long answered_lots(const OrderState& s) {
    long long ranges = 0;
    for (auto [low, high] : s.seldom->taken_ranges) ranges += high - low;
    return std::max(ranges, s.seldom->answered_away);
}

long long told_away(const OrderState& s) {
    if (s.size_known != Size::known || s.least_told < 0) return 0;
    return std::max(s.size - s.least_told, 0LL);
}

void new_order(OrderState& fresh, RequestId id, long long size, Terms terms) {
    if (size > 0) {
        fresh.size = size;
        fresh.size_known = Size::known;
    }
    take_terms(fresh, terms);
    fresh.out.push_back({id, Ask::new_order, std::move(terms)});
}

OrderState new_order(RequestId id, long long size, Terms terms) {
    OrderState s;
    new_order(s, id, size, std::move(terms));
    return s;
}

OrderState unknown_order() { return OrderState(); }

bool request_sent(OrderState& s, Pending request) {
    if (request.id == kNoRequest || holds(s.seldom->refused, request.id)) return false;
    for (const Pending& p : s.out)
        if (p.id == request.id) return false;
    s.out.push_back(std::move(request));
    return true;
}

bool send_failed(OrderState& s, RequestId id) {
    auto at = std::find_if(s.out.begin(), s.out.end(), [id](const Pending& p) { return p.id == id; });
    if (at == s.out.end()) return false;
    if (at->ask == Ask::new_order && !s.merged) s.send_failed = true;
    s.out.erase(at);
    return true;
}

bool acknowledged(OrderState& s, const Answer& a) {
    if (repeat_answer(s, a)) return false;
    merged(s);
    s.acknowledged = true;
    drop_new_order(s);
    if (a.terms && !s.terms_changed) take_terms(s, *a.terms);
    learn_size(s, a.size, true);
    note_cumulative(s, a.cumulative);
    note_leaves(s, a.leaves);
    grow_guess(s, std::max(a.leaves, 0LL) + std::max(a.cumulative, 0LL));
    // An acknowledgement that counts what filled says the rest of the order
    // that does not work was taken away.
    if (s.size_known == Size::known && a.leaves >= 0 && a.cumulative >= 0)
        note_answered_away(s, s.size - a.cumulative - a.leaves);
    note_last(s, {Confirmed::acknowledged, a.leaves, a.serial});
    settle(s);
    return true;
}

bool answered(OrderState& s, const Answer& a) {
    if (a.ask == Ask::new_order) return acknowledged(s, a);
    if (repeat_answer(s, a)) return false;
    merged(s);
    if (a.request != kNoRequest) drop_out(s, a.request);
    learn_size(s, a.size, a.size_is_order);
    note_cumulative(s, a.cumulative);
    Confirmed::Kind kind = a.ask == Ask::change   ? Confirmed::changed
                           : a.ask == Ask::reduce ? Confirmed::reduced
                                                  : Confirmed::cancelled;
    if (a.ask != Ask::change) {
        long long before = filled_lots(s) + answered_lots(s);
        take_range(s, a.leaves, a.before);
        if (s.size_known == Size::known && a.leaves >= 0 && a.cumulative >= 0)
            note_answered_away(s, s.size - a.cumulative - a.leaves);
        bool took = filled_lots(s) + answered_lots(s) > before || a.leaves == 0;
        long long took_leaves = s.seldom->took_leaves;
        if (took && (took_leaves < 0 || a.leaves < took_leaves ||
                     (a.leaves == took_leaves && kind == Confirmed::cancelled))) {
            s.took = kind;
            SeldomState& seldom = s.seldom.edit();
            seldom.took_leaves = std::max(a.leaves, 0LL);
            seldom.took_before = a.before;
        }
    }
    note_leaves(s, a.leaves);
    Confirmed event{kind, a.leaves, a.serial};
    // A price change takes effect on the lots still working: one answered
    // with nothing left (the order had filled or gone) moves no terms.
    if (a.terms && !(a.ask == Ask::change && a.leaves == 0)) {
        if (a.ask == Ask::change && no_earlier(s.seldom->terms_from, event)) {
            take_terms(s, *a.terms);
            s.terms_changed = true;
            s.seldom.edit().terms_from = event;
        } else if (!s.terms_changed) {
            take_terms(s, *a.terms);
        }
    }
    note_last(s, event);
    settle(s);
    return true;
}

bool refused(OrderState& s, RequestId id, std::string text, std::string code, EventKey serial) {
    if (id == kNoRequest) {
        EventKey key = serial ? KeyHash().add((long long)serial).add(8LL).h : refusal_key(text, code);
        if (holds(s.answers, key)) return false;
        s.answers.push_back(key);
        if (!s.out.empty()) id = s.out.back().id;
    } else if (holds(s.seldom->refused, id)) {
        return false;
    }
    if (id != kNoRequest) {
        auto asked = std::find_if(s.out.begin(), s.out.end(), [id](const Pending& p) { return p.id == id; });
        if (asked != s.out.end() && asked->ask == Ask::new_order && !s.merged) s.rejected = true;
        s.seldom.edit().refused.push_back(id);
        drop_out(s, id);
    }
    s.send_failed = false;
    if (!text.empty() || !code.empty())
        s.seldom.edit().refusal = Refusal{id, std::move(text), std::move(code)};
    settle(s);
    return true;
}

bool filled(OrderState& s, const Fill& f) {
    if (f.quantity < 0) return false;  // no fill is of less than nothing
    if (f.id != 0) {
        for (const auto& fill : s.fills)
            if (fill.first == f.id) return false;
    }
    merged(s);
    if (!s.out.empty() && s.out.back().id > s.seldom->filled_over)
        s.seldom.edit().filled_over = s.out.back().id;
    s.fills.emplace_back(f.id, f.quantity);
    long long leaves =
        f.leaves_told ? std::max(f.leaves, 0LL) : -1;  // less than nothing left is nothing left
    note_cumulative(s, f.cumulative);
    note_leaves(s, leaves);
    // The fill's own figures: a late fill's `leaves` is older than what filled since.
    grow_guess(s, std::max(f.cumulative, f.quantity) + std::max(leaves, 0LL));
    note_told_away(s, leaves, f.cumulative);
    note_last(s, {Confirmed::filled, leaves});
    settle(s);
    return true;
}

void join(OrderState& into, const OrderState& from) {
    if (into.size_known != Size::known) {
        if (from.size_known == Size::known) {
            into.size = from.size;
            into.size_known = Size::known;
        } else if (from.size_known == Size::guessed) {
            grow_guess(into, from.size);
        }
    }
    for (const auto& fill : from.fills)
        if (fill.first == 0 || std::none_of(into.fills.begin(), into.fills.end(),
                                            [&](const auto& f) { return f.first == fill.first; }))
            into.fills.push_back(fill);
    note_cumulative(into, from.cumulative);
    const SeldomState& other = *from.seldom;
    for (auto [low, high] : other.taken_ranges) take_range(into, low, high);
    note_answered_away(into, other.answered_away);
    if (from.least_told >= 0 && (into.least_told < 0 || from.least_told < into.least_told))
        into.least_told = from.least_told;
    note_leaves(into, from.least_working);
    into.immediate = into.immediate || from.immediate;
    into.acknowledged = into.acknowledged || from.acknowledged;
    into.merged = into.merged || from.merged;
    // The terms a confirmed change set stay, whichever record heard it.
    if (from.terms_changed &&
        (!into.terms_changed || no_earlier(into.seldom->terms_from, other.terms_from))) {
        bool immediate = into.immediate;
        into.terms = from.terms;
        into.terms_changed = true;
        into.seldom.edit().terms_from = other.terms_from;
        into.immediate = immediate || never_rests(into.terms.condition);
    }
    note_last(into, from.last);
    long long took_leaves = into.seldom->took_leaves;
    if (from.took != Confirmed::none &&
        (took_leaves < 0 || other.took_leaves < took_leaves ||
         (other.took_leaves == took_leaves && from.took == Confirmed::cancelled))) {
        into.took = from.took;
        into.seldom.edit().took_leaves = other.took_leaves;
        into.seldom.edit().took_before = other.took_before;
    }
    for (const Pending& p : from.out)
        if (!holds(into.seldom->refused, p.id) &&
            std::none_of(into.out.begin(), into.out.end(), [&](const Pending& q) { return q.id == p.id; }))
            into.out.push_back(p);
    // Requests are numbered as they are sent.
    std::stable_sort(into.out.begin(), into.out.end(),
                     [](const Pending& a, const Pending& b) { return a.id < b.id; });
    if (other.filled_over > into.seldom->filled_over) into.seldom.edit().filled_over = other.filled_over;
    for (RequestId id : other.refused)
        if (!holds(into.seldom->refused, id)) {
            into.seldom.edit().refused.push_back(id);
            drop_out(into, id);
        }
    const std::optional<Refusal>& refusal = into.seldom->refusal;
    if (other.refusal && (!refusal || other.refusal->id > refusal->id))
        into.seldom.edit().refusal = other.refusal;
    for (EventKey key : from.answers)
        if (!holds(into.answers, key)) into.answers.push_back(key);
    into.send_failed = (into.send_failed || from.send_failed) && !into.merged;
    into.rejected = into.rejected || from.rejected;
    if (into.merged) drop_new_order(into);
    if (!into.final && from.final) {
        into.final = true;
        into.final_kind = from.final_kind;
    }
    settle(into);
}

}  // namespace velmora::engine
