// One order's state driven by the bytes: a server day (the acknowledgement,
// fills, cancels, reductions, price changes, an order that never rests
// killed) built as the exchange would make it, then delivered in the order
// the bytes pick, with repeats, and with the user's requests, take-backs and
// refusals in between. After every event: the event again changes nothing,
// what is filled never falls, filled + working + taken away never exceeds
// the size, a final order stays final with its status, and a take-back of
// the last request out shows the confirmed terms. At the end every
// delivery order of the same day shows the same.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/order_state.hpp"
#include "engine/order_view.hpp"
#include "fuzz_check.hpp"

using namespace velmora::engine;

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    unsigned next() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned below(unsigned n) { return n ? next() % n : 0; }
    bool left() const { return at_ < size_; }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

Terms terms_at(double price, bool immediate) { return Terms{price, 0, "L", immediate ? "I" : "R", ""}; }

// A user's act: a request sent, its frame lost, its refusal.
struct Sent {
    Pending request;
};
struct Lost {
    RequestId id;
};
struct Refused {
    RequestId id;
    std::string text;
};
using Event = std::variant<Answer, Fill, Sent, Lost, Refused>;

bool apply(OrderState& s, const Event& e) {
    struct {
        OrderState& s;
        bool operator()(const Answer& a) { return answered(s, a); }
        bool operator()(const Fill& f) { return filled(s, f); }
        bool operator()(const Sent& r) { return request_sent(s, r.request); }
        bool operator()(const Lost& l) { return send_failed(s, l.id); }
        bool operator()(const Refused& r) { return refused(s, r.id, r.text, "E"); }
    } visit{s};
    return std::visit(visit, e);
}

struct Day {
    long long size;
    bool immediate;
    std::vector<Event> server;  // in the exchange's order
};

// The exchange's day of one order, the figures as it reports them.
Day server_day(Bytes& in) {
    Day day{1 + in.below(9), in.below(3) == 0, {}};
    bool with_cumulative = in.below(2);  // the foreign server reports it on answers
    EventKey serial = 1, fill_id = 1;
    auto answer = [&](Ask ask, long long before, long long leaves, long long cum) {
        Answer a;
        a.ask = ask;
        a.serial = serial++;
        a.before = before;
        a.leaves = leaves;
        if (with_cumulative) {
            a.cumulative = cum;
            a.size = day.size;
            a.size_is_order = true;
        } else if (in.below(2)) {
            a.size = 1 + in.below(unsigned(day.size));  // the request's own quantity, maybe
        }
        return a;
    };
    Answer ack = answer(Ask::new_order, -1, day.size, 0);
    ack.size = day.size;
    ack.size_is_order = true;
    ack.terms = terms_at(100, day.immediate);
    day.server.push_back(ack);
    long long working = day.size, cum = 0;
    for (int step = 0; step < 8 && working > 0 && in.left(); ++step) {
        switch (in.below(day.immediate ? 1 : 4)) {
            case 0: {
                long long k = 1 + in.below(unsigned(working));
                cum += k;
                working -= k;
                day.server.push_back(Fill{fill_id++, k, working, cum});
                break;
            }
            case 1: {
                long long k = 1 + in.below(unsigned(working));
                day.server.push_back(answer(Ask::reduce, working, working - k, cum));
                working -= k;
                break;
            }
            case 2: {
                Answer a = answer(Ask::change, working, working, cum);
                a.terms = terms_at(90 + in.below(20), false);
                day.server.push_back(a);
                break;
            }
            default:
                day.server.push_back(answer(Ask::cancel, working, 0, cum));
                working = 0;
                break;
        }
    }
    // What never rests is killed at once.
    if (day.immediate && working > 0) day.server.push_back(answer(Ask::cancel, working, 0, cum));
    return day;
}

struct Seen {
    std::string status;
    long long size, matched, working, taken;
    Terms terms;
    bool final;
    bool operator==(const Seen&) const = default;
};

Seen seen(const OrderState& s) {
    OrderView v = view(s);
    return {std::string(v.status.text), v.size, v.matched, v.working, v.taken, *v.terms, v.final};
}

bool change_out(const OrderState& s) {
    for (const Pending& p : s.out)
        if (p.ask == Ask::change) return true;
    return false;
}

// One event applied, with the properties that must hold around it.
void step(OrderState& s, const Event& e) {
    OrderState before = s;
    Seen was = seen(s);
    bool last_out =
        std::holds_alternative<Lost>(e) && !s.out.empty() && s.out.back().id == std::get<Lost>(e).id;
    apply(s, e);
    OrderState once = s;
    FUZZ_CHECK(!apply(s, e));  // the same event again is a repeat
    FUZZ_CHECK(s == once);
    FUZZ_CHECK(filled_lots(s) >= filled_lots(before));
    Seen now = seen(s);
    FUZZ_CHECK(now.matched >= 0 && now.working >= 0 && now.taken >= 0);
    FUZZ_CHECK(now.matched + now.working + now.taken <= now.size);
    if (was.final) {
        FUZZ_CHECK(now.final);
        FUZZ_CHECK(now.status == was.status);
    }
    if (last_out && !change_out(s)) FUZZ_CHECK(now.terms == s.terms);
    OrderState joined = s;
    join(joined, s);
    FUZZ_CHECK(seen(joined) == now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    Day day = server_day(in);
    auto fresh = [&](bool known) {
        return known ? new_order(1, day.size, terms_at(100, day.immediate)) : unknown_order();
    };

    // The day in the exchange's order, and in an order the bytes pick with repeats.
    OrderState in_order = fresh(true);
    for (const Event& e : day.server) step(in_order, e);
    std::vector<Event> arriving = day.server;
    for (size_t i = arriving.size(); i > 1; --i) std::swap(arriving[i - 1], arriving[in.below(unsigned(i))]);
    for (unsigned repeats = in.below(4); repeats > 0; --repeats)
        arriving.insert(arriving.begin() + in.below(unsigned(arriving.size() + 1)),
                        arriving[in.below(unsigned(arriving.size()))]);
    OrderState shuffled = fresh(in.below(2));
    for (const Event& e : arriving) step(shuffled, e);
    FUZZ_CHECK(seen(shuffled) == seen(in_order));

    // The same arrivals with the user's requests, take-backs and refusals in between.
    OrderState busy = fresh(true);
    RequestId next_id = 2;
    std::vector<RequestId> sent;
    int acts = 16;  // enough to interleave; more only slows the run
    for (const Event& e : arriving) {
        while (acts-- > 0 && in.left() && in.below(3) == 0) {
            unsigned act = in.below(4);
            if (act == 0 || sent.empty()) {
                Ask ask = Ask(1 + in.below(3));
                Pending p{next_id++, ask,
                          ask == Ask::change ? terms_at(90 + in.below(20), day.immediate) : Terms{}};
                sent.push_back(p.id);
                step(busy, Sent{p});
            } else if (act == 1) {
                step(busy, Lost{sent[in.below(unsigned(sent.size()))]});
            } else if (act == 2) {
                step(busy, Refused{sent[in.below(unsigned(sent.size()))], in.below(2) ? "x" : "y"});
            } else {
                Answer a = std::get_if<Answer>(&e) ? std::get<Answer>(e) : Answer{};
                a.request = sent[in.below(unsigned(sent.size()))];
                if (std::get_if<Answer>(&e)) step(busy, a);
            }
        }
        step(busy, e);
    }
    for (auto it = busy.out.rbegin(); !busy.out.empty(); it = busy.out.rbegin()) step(busy, Lost{it->id});
    FUZZ_CHECK(seen(busy).terms == busy.terms);
    return 0;
}
