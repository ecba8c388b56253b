#include "engine/order_view.hpp"

#include <algorithm>

namespace velmora::engine {

namespace {

long long taken_lots(const OrderState& s) { return std::max(answered_lots(s), told_away(s)); }

Status pending_status(Ask ask) {
    switch (ask) {
        case Ask::new_order:
            return kOrdering;
        case Ask::cancel:
            return kCancelling;
        case Ask::reduce:
            return kReducing;
        case Ask::change:
            return kChanging;
    }
    return kOrdering;
}

Status settled_status(Confirmed::Kind kind) {
    switch (kind) {
        case Confirmed::filled:
            return kFilled;
        case Confirmed::reduced:
            return kReduced;
        default:
            return kCancelled;
    }
}

// While lots work (or wait for the answer that took them): what the latest
// event in the server's day says.
Status confirmed_status(const OrderState& s) {
    switch (s.last.kind) {
        case Confirmed::filled:
            return kPartlyFilled;
        case Confirmed::changed:
            return kChanged;
        case Confirmed::reduced:
            return kReduced;
        case Confirmed::cancelled:
            return kCancelled;
        case Confirmed::acknowledged:
            return kOrdered;
        case Confirmed::none:
            break;
    }
    return s.merged ? kOrdered : kOrdering;
}

}  // namespace

long long working_lots(const OrderState& s) {
    if (s.rejected && !s.merged) return 0;  // the order never took
    if (s.size_known != Size::known) return std::max(s.least_working, 0LL);
    long long left = s.size - filled_lots(s) - taken_lots(s);
    if (s.least_working >= 0) left = std::min(left, s.least_working);
    return std::max(left, 0LL);
}

OrderView view(const OrderState& s) {
    OrderView v;
    v.matched = filled_lots(s);
    // Nothing works until the server has said it holds the order.
    v.working = s.final || !s.merged ? 0 : working_lots(s);
    v.taken = taken_lots(s);
    v.final = s.final;
    if (s.size_known == Size::known) {
        v.size = s.size;
        // An order that never rests lost at once what did not fill, unless an
        // answer or fill told what was taken (the rest filled, its fills still on their way).
        bool killed = s.final && s.final_kind == Confirmed::cancelled && s.immediate && v.taken == 0;
        v.taken =
            killed ? std::max(s.size - v.matched, 0LL) : std::min(v.taken, std::max(s.size - v.matched, 0LL));
        v.working = std::min(v.working, std::max(s.size - v.matched - v.taken, 0LL));
    } else {
        v.size = v.matched + v.working + v.taken;
        if (s.size_known == Size::guessed) v.size = std::max(v.size, s.size);
    }
    v.terms = &s.terms;
    if (s.final) {
        v.status = settled_status(s.final_kind);
        return v;
    }
    if (s.send_failed) {
        v.status = kSendFailed;
        return v;
    }
    // The user's latest change still out shows its terms until it is answered.
    for (auto p = s.out.rbegin(); p != s.out.rend(); ++p) {
        if (p->ask == Ask::change) {
            v.terms = &p->terms;
            break;
        }
    }
    const std::optional<Refusal>& refusal = s.seldom->refusal;
    if (!s.out.empty() && s.out.back().id > s.seldom->filled_over) {
        v.status = pending_status(s.out.back().ask);
    } else if (refusal) {
        v.status = {refusal->text, refusal->code};
        v.refused = true;
    } else {
        v.status = confirmed_status(s);
    }
    return v;
}

}  // namespace velmora::engine
