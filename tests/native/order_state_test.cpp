// The order state and its view, event by event: the faults of the books
// seen at the level of the value, each a short day of one order.
#include "engine/order_state.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "check.hpp"
#include "engine/order_view.hpp"

using namespace velmora::engine;

namespace {

Terms limit(double price, const char* condition = "R") { return Terms{price, 0, "L", condition, ""}; }

struct Shown {
    std::string status;
    long long matched, working, taken;
    bool operator==(const Shown&) const = default;
};

Shown shown(const OrderState& s) {
    OrderView v = view(s);
    return {std::string(v.status.text), v.matched, v.working, v.taken};
}

bool shows(const OrderState& s, const Shown& expected) {
    Shown got = shown(s);
    if (got == expected) return true;
    std::fprintf(stderr, "  shows %s m%lld n%lld d%lld, expected %s m%lld n%lld d%lld\n", got.status.c_str(),
                 got.matched, got.working, got.taken, expected.status.c_str(), expected.matched,
                 expected.working, expected.taken);
    return false;
}

Answer ack(long long size, long long leaves, const char* condition = "R") {
    Answer a;
    a.ask = Ask::new_order;
    a.size = size;
    a.size_is_order = true;
    a.leaves = leaves;
    a.terms = limit(100, condition);
    return a;
}

Answer answer(Ask ask, RequestId request, long long before, long long leaves, EventKey serial = 0) {
    Answer a;
    a.ask = ask;
    a.request = request;
    a.serial = serial;
    a.before = before;
    a.leaves = leaves;
    return a;
}

Fill fill(EventKey id, long long quantity, long long leaves, long long cumulative) {
    return Fill{id, quantity, leaves, cumulative};
}

// An order that never rests, killed in part or whole,
// whatever comes first and whatever the user tried meanwhile.
void test_orders_that_never_rest() {
    using Step = std::function<void(OrderState&)>;
    Step fill_4 = [](OrderState& s) { filled(s, fill(1, 4, 0, 4)); };
    Step late_ack = [](OrderState& s) { acknowledged(s, ack(6, 6, "I")); };
    Step change_taken_back = [](OrderState& s) {
        request_sent(s, {2, Ask::change, limit(101, "I")});
        send_failed(s, 2);
    };
    Step kill = [](OrderState& s) { answered(s, answer(Ask::cancel, kNoRequest, 2, 0)); };
    const std::vector<std::vector<Step>> days = {
        {fill_4, change_taken_back, late_ack, kill},
        {fill_4, late_ack, change_taken_back, kill},
        {late_ack, fill_4},
        {fill_4, late_ack},
        {kill, fill_4, late_ack},
    };
    for (const auto& day : days) {
        OrderState s = new_order(1, 6, limit(100, "I"));
        for (const Step& step : day) step(s);
        CHECK(shows(s, {"刪單成功", 4, 0, 2}));
        CHECK(view(s).final);
    }
    // Acknowledged with nothing left and nothing filled: every lot taken away.
    OrderState none = new_order(1, 5, limit(100, "F"));
    acknowledged(none, ack(5, 0, "F"));
    CHECK(shows(none, {"刪單成功", 0, 0, 5}));
    // Before the exchange has it, a fill that leaves nothing settles nothing.
    OrderState early = new_order(1, 5, limit(100, "I"));
    filled(early, fill(1, 2, 0, 2));
    CHECK(!view(early).final);
    CHECK(shows(early, {"部份成交", 2, 0, 3}));
}

// A size guessed from a fill that came without the order's seq is a
// lower bound, never a reason to settle.
void test_guessed_size_never_settles() {
    OrderState s = unknown_order();
    filled(s, fill(1, 2, 0, 2));
    CHECK(shows(s, {"部份成交", 2, 0, 0}));
    CHECK(!view(s).final);
    Answer late = ack(5, 5, "I");
    acknowledged(s, late);
    CHECK(shows(s, {"刪單成功", 2, 0, 3}));
    answered(s, answer(Ask::cancel, kNoRequest, 3, 0));
    CHECK(shows(s, {"刪單成功", 2, 0, 3}));
}

// An answer without a serial that comes again is known by what it
// says of the order, whatever its note or time.
void test_answer_repeated_without_serial() {
    OrderState s = new_order(1, 5, limit(100));
    acknowledged(s, ack(5, 5));
    request_sent(s, {2, Ask::reduce, {}});
    Answer reduced = answer(Ask::reduce, 2, 5, 4);
    CHECK(answered(s, reduced));
    CHECK(!answered(s, reduced));
    Answer elsewhere = reduced;
    elsewhere.request = kNoRequest;
    CHECK(!answered(s, elsewhere));
    CHECK(shows(s, {"減量成功", 0, 4, 1}));
    // A second, real reduction is another range of what worked.
    CHECK(answered(s, answer(Ask::reduce, kNoRequest, 4, 3)));
    CHECK(shows(s, {"減量成功", 0, 3, 2}));
}

// A refusal is known by the request it refuses, whatever its
// text: it ends that request and restores the terms it asked to replace.
void test_refusals_by_request() {
    OrderState s = new_order(1, 5, limit(100));
    acknowledged(s, ack(5, 5));
    request_sent(s, {2, Ask::change, limit(101)});
    CHECK(shows(s, {"改價中", 0, 5, 0}));
    CHECK(view(s).terms->price == 101);
    CHECK(refused(s, 2, "\xEF\xBF\xBD", "E8"));  // a text that could not be read
    CHECK(view(s).refused);
    CHECK(view(s).terms->price == 100);
    request_sent(s, {3, Ask::change, limit(102)});
    Answer changed = answer(Ask::change, 3, 5, 5);
    changed.terms = limit(102);
    answered(s, changed);
    CHECK(shows(s, {"改價成功", 0, 5, 0}));
    CHECK(!refused(s, 2, "other text", "E9"));
    CHECK(shows(s, {"改價成功", 0, 5, 0}));
    CHECK(view(s).terms->price == 102);
}

// A cancel answer that comes before an earlier fill: what it says
// still works is what works.
void test_cancel_before_earlier_fill() {
    OrderState s = new_order(1, 5, limit(100));
    acknowledged(s, ack(5, 5));
    request_sent(s, {2, Ask::cancel, {}});
    answered(s, answer(Ask::cancel, 2, 3, 0));
    CHECK(shows(s, {"刪單成功", 0, 0, 3}));
    filled(s, fill(1, 2, 3, 2));
    CHECK(shows(s, {"刪單成功", 2, 0, 3}));
}

// A final order keeps its status whatever late answer, refusal or request comes.
void test_final_stays() {
    OrderState s = new_order(1, 5, limit(100));
    acknowledged(s, ack(5, 5));
    answered(s, answer(Ask::reduce, kNoRequest, 5, 3));
    filled(s, fill(1, 3, 0, 3));
    CHECK(shows(s, {"減量成功", 3, 0, 2}));
    answered(s, answer(Ask::cancel, kNoRequest, 3, 0));
    request_sent(s, {2, Ask::change, limit(101)});
    refused(s, 2, "refused", "E8");
    CHECK(shows(s, {"減量成功", 3, 0, 2}));
    CHECK(view(s).terms->price == 100);
}

// A take-back removes its request, nothing else: a change confirmed
// meanwhile to the very terms the request asked stays.
void test_take_back_keeps_what_was_confirmed() {
    OrderState s = new_order(1, 5, limit(100));
    acknowledged(s, ack(5, 5));
    Terms market{0, 0, "M", "R", ""};
    request_sent(s, {2, Ask::change, market});
    Answer elsewhere = answer(Ask::change, kNoRequest, 5, 5);
    elsewhere.terms = market;
    answered(s, elsewhere);
    CHECK(send_failed(s, 2));
    CHECK(*view(s).terms == market);
    CHECK(shows(s, {"改價成功", 0, 5, 0}));
    // Two requests taken back in either order: the confirmed terms come back.
    for (bool first_back_first : {true, false}) {
        OrderState t = new_order(1, 5, limit(100));
        acknowledged(t, ack(5, 5));
        request_sent(t, {2, Ask::change, limit(101)});
        request_sent(t, {3, Ask::cancel, {}});
        send_failed(t, first_back_first ? 2 : 3);
        send_failed(t, first_back_first ? 3 : 2);
        CHECK(view(t).terms->price == 100);
        CHECK(shows(t, {"委託成功", 0, 5, 0}));
    }
    // The new order's own frame never left: nothing reached it.
    OrderState lost = new_order(1, 5, limit(100));
    send_failed(lost, 1);
    CHECK(view(lost).status == kSendFailed);
    // A fill that came during the send stays.
    OrderState kept = new_order(1, 5, limit(100));
    filled(kept, fill(1, 1, 4, 1));
    send_failed(kept, 1);
    CHECK(shows(kept, {"部份成交", 1, 4, 0}));
}

// An answer replayed under another header is a repeat.
void test_answer_replayed_under_another_request() {
    OrderState s = new_order(1, 5, limit(100));
    acknowledged(s, ack(5, 5));
    request_sent(s, {2, Ask::change, limit(101)});
    Answer changed = answer(Ask::change, 2, -1, 5, 77);
    changed.terms = limit(101);
    CHECK(answered(s, changed));
    changed.request = 9;
    CHECK(!answered(s, changed));
}

// The guards of the quantities: fills by id, never negative, never more
// than the size, a known size never moved by an answer naming its own.
void test_quantities_hold() {
    OrderState s = new_order(1, 5, limit(100));
    CHECK(!filled(s, fill(1, -1, 5, 0)));
    CHECK(filled(s, fill(2, 2, 3, 2)));
    CHECK(!filled(s, fill(2, 2, 3, 2)));
    CHECK(shows(s, {"部份成交", 2, 3, 0}));
    Answer own = answer(Ask::reduce, kNoRequest, 3, 1);
    own.size = 2;  // the reduction's own quantity
    answered(s, own);
    CHECK(view(s).size == 5);
    CHECK(shows(s, {"減量成功", 2, 1, 2}));
    filled(s, fill(3, 1, 0, 3));
    CHECK(shows(s, {"減量成功", 3, 0, 2}));
    CHECK(view(s).final);
    // A negative figure left is nothing left, and what a fill leaves caps what
    // works: the rest, neither filled nor left, was taken away.
    OrderState capped = new_order(1, 5, limit(100));
    filled(capped, fill(1, 1, -4, 1));
    CHECK(shows(capped, {"部份成交", 1, 0, 4}));
    OrderState leaves = new_order(1, 5, limit(100));
    filled(leaves, fill(1, 1, 2, 1));
    CHECK(shows(leaves, {"部份成交", 1, 2, 2}));
    // A guessed size grows to what the answers name, never below what is known.
    OrderState g = unknown_order();
    filled(g, fill(1, 2, 3, 2));
    CHECK(view(g).size == 5);
    Answer small = answer(Ask::reduce, kNoRequest, 3, 1);
    small.size = 2;
    answered(g, small);
    CHECK(view(g).size >= 5);
    // Nor is the order's own figure below a guess, which is a lower bound.
    OrderState h = unknown_order();
    filled(h, fill(1, 2, 3, 2));
    acknowledged(h, ack(3, 3));
    CHECK(view(h).size == 5);
    CHECK(shows(h, {"部份成交", 2, 3, 0}));
    // The order's own figure below what answers took away is no size.
    OrderState u = unknown_order();
    answered(u, answer(Ask::cancel, kNoRequest, 3, 0));
    Answer below = ack(2, 0);
    acknowledged(u, below);
    CHECK(view(u).size == 3);
    CHECK(shows(u, {"刪單成功", 0, 0, 3}));
}

// Two records of one order joined: either way round, the same order.
void test_join() {
    OrderState sent = new_order(1, 5, limit(100));
    request_sent(sent, {2, Ask::cancel, {}});
    OrderState early = unknown_order();
    filled(early, fill(1, 2, 3, 2));
    Answer changed = answer(Ask::change, kNoRequest, 3, 3);
    changed.terms = limit(99);
    answered(early, changed);
    OrderState a = sent, b = early;
    join(a, early);
    join(b, sent);
    CHECK(shows(a, {"取消中", 2, 3, 0}));
    CHECK(shown(a) == shown(b));
    CHECK(view(a).size == 5 && view(b).size == 5);
    CHECK(view(a).terms->price == 99);
    OrderState again = a;
    join(again, a);
    CHECK(shown(again) == shown(a));
}

// The terms follow the server's day: a change confirmed before the cancel
// stays, whichever answer came first; one answered with nothing working
// (the order had filled) moves nothing.
void test_terms_follow_the_day() {
    for (bool cancel_first : {false, true}) {
        OrderState s = new_order(1, 5, limit(100));
        request_sent(s, {2, Ask::change, limit(101)});
        request_sent(s, {3, Ask::cancel, {}});
        acknowledged(s, ack(5, 5));
        Answer change = answer(Ask::change, 2, 5, 5, 2), cancel = answer(Ask::cancel, 3, 5, 0, 3);
        change.terms = limit(101);
        answered(s, cancel_first ? cancel : change);
        answered(s, cancel_first ? change : cancel);
        CHECK(shows(s, {"刪單成功", 0, 0, 5}));
        CHECK(view(s).terms->price == 101);
    }
    OrderState s = new_order(1, 5, limit(100));
    acknowledged(s, ack(5, 5));
    filled(s, fill(1, 5, 0, 5));
    Answer late = answer(Ask::change, kNoRequest, 0, 0, 2);
    late.terms = limit(90);
    answered(s, late);
    CHECK(shows(s, {"完全成交", 5, 0, 0}));
    CHECK(view(s).terms->price == 100);
}

// Days of one order of five lots as both books meet them: the domestic
// server's answers carry no cumulative figure and may name their request's
// own quantity; the foreign server's carry both figures of the order.
struct DayStep {
    enum { ack, fill, request, answer, refuse } kind;
    char ask = '0';                 // a request's or answer's kind: '4' cancel, '5' reduce, 'm' change
    long long a = 0, b = 0, c = 0;  // fill: quantity, leaves, cumulative; answer: before, leaves, cumulative
    bool elsewhere = false;         // an answer to a request made elsewhere
};

struct DayRow {
    const char* what;
    std::vector<DayStep> steps;
    Shown home, far;
};

Ask ask_of(char c) { return c == '4' ? Ask::cancel : c == '5' ? Ask::reduce : Ask::change; }

Shown replay(const DayRow& row, bool foreign) {
    OrderState s = new_order(1, 5, limit(100));
    RequestId next = 2;
    std::vector<std::pair<char, RequestId>> sent;
    EventKey serial = 1, fill_id = 1;
    auto request_of = [&](char ask) {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->first == ask) return it->second;
        return kNoRequest;
    };
    for (const DayStep& step : row.steps) {
        switch (step.kind) {
            case DayStep::ack:
                acknowledged(s, ack(5, step.b ? step.b : 5));
                break;
            case DayStep::fill:
                filled(s, fill(fill_id++, step.a, step.b, step.c));
                break;
            case DayStep::request:
                sent.emplace_back(step.ask, next);
                request_sent(s, {next++, ask_of(step.ask), step.ask == 'm' ? limit(101) : Terms{}});
                break;
            case DayStep::answer: {
                Answer a = answer(ask_of(step.ask), step.elsewhere ? kNoRequest : request_of(step.ask),
                                  step.a, step.b, serial++);
                if (foreign) {
                    a.cumulative = step.c;
                    a.size = 5;
                    a.size_is_order = true;
                }
                if (step.ask == 'm') a.terms = limit(101);
                answered(s, a);
                break;
            }
            case DayStep::refuse:
                refused(s, request_of(step.ask), "不可刪單", "E8");
                break;
        }
    }
    return shown(s);
}

// What the books show today for these days, but for the rows that name
// another record: there the final status follows from what happened, not
// from the order the answers came in.
void test_days_both_books_meet() {
    using S = DayStep;
    const DayRow rows[] = {
        {"reduced, then the rest filled (today: 完全成交 when the answer comes first)",
         {{S::ack}, {S::request, '5'}, {S::answer, '5', 5, 3, 0}, {S::fill, '0', 3, 0, 3}},
         {"減量成功", 3, 0, 2},
         {"減量成功", 3, 0, 2}},
        {"reduced and the rest filled, the reduction answered last",
         {{S::ack}, {S::request, '5'}, {S::fill, '0', 3, 0, 3}, {S::answer, '5', 5, 3, 3}},
         {"減量成功", 3, 0, 2},
         {"減量成功", 3, 0, 2}},
        {"a reduction that crossed the last fill, answered after it",
         {{S::ack}, {S::request, '5'}, {S::fill, '0', 5, 0, 5}, {S::answer, '5', 0, 0, 5}},
         {"完全成交", 5, 0, 0},
         {"完全成交", 5, 0, 0}},
        {"a reduction answered after the cancel",
         {{S::ack},
          {S::request, '4'},
          {S::request, '5'},
          {S::answer, '4', 5, 0, 0},
          {S::answer, '5', 5, 3, 0}},
         {"刪單成功", 0, 0, 5},
         {"刪單成功", 0, 0, 5}},
        {"a cancel that crossed the last fill, refused after it",
         {{S::ack}, {S::request, '4'}, {S::fill, '0', 5, 0, 5}, {S::refuse, '4'}},
         {"完全成交", 5, 0, 0},
         {"完全成交", 5, 0, 0}},
        {"a fill that was on its way when the cancel was confirmed",
         {{S::ack}, {S::request, '4'}, {S::answer, '4', 3, 0, 2}, {S::fill, '0', 2, 3, 2}},
         {"刪單成功", 2, 0, 3},
         {"刪單成功", 2, 0, 3}},
        {"a cancel whose fill was on its way, confirmed after it",
         {{S::ack}, {S::request, '4'}, {S::fill, '0', 2, 3, 2}, {S::answer, '4', 3, 0, 2}},
         {"刪單成功", 2, 0, 3},
         {"刪單成功", 2, 0, 3}},
        {"a fill before the acknowledgement, then the user's reduction",
         {{S::fill, '0', 2, 3, 2}, {S::request, '5'}, {S::answer, '5', 3, 2, 2}},
         {"減量成功", 2, 2, 1},
         {"減量成功", 2, 2, 1}},
        {"a fill before the acknowledgement, then the user's reduction refused",
         {{S::fill, '0', 2, 3, 2}, {S::request, '5'}, {S::refuse, '5'}},
         {"不可刪單", 2, 3, 0},
         {"不可刪單", 2, 3, 0}},
        {"a fill before the acknowledgement, then a cancel nobody here asked for",
         {{S::fill, '0', 2, 3, 2}, {S::answer, '4', 3, 0, 2, true}},
         {"刪單成功", 2, 0, 3},
         {"刪單成功", 2, 0, 3}},
        {"two reductions that took every lot, the last answered first",
         {{S::ack},
          {S::request, '5'},
          {S::request, '5'},
          {S::answer, '5', 1, 0, 0},
          {S::answer, '5', 5, 1, 0}},
         {"刪單成功", 0, 0, 5},
         {"刪單成功", 0, 0, 5}},
        {"a price change confirmed, then a part filled",
         {{S::ack}, {S::request, 'm'}, {S::answer, 'm', 5, 5, 0}, {S::fill, '0', 1, 4, 1}},
         {"部份成交", 1, 4, 0},
         {"部份成交", 1, 4, 0}},
        {"a part filled, then a price change confirmed (today, domestic: 部份成交 if the ack comes last)",
         {{S::fill, '0', 1, 4, 1}, {S::request, 'm'}, {S::answer, 'm', 4, 4, 1}, {S::ack}},
         {"改價成功", 1, 4, 0},
         {"改價成功", 1, 4, 0}},
    };
    for (const DayRow& row : rows) {
        for (bool foreign : {false, true}) {
            Shown got = replay(row, foreign), want = foreign ? row.far : row.home;
            if (!(got == want))
                std::fprintf(stderr, "  %s (%s): %s m%lld n%lld d%lld\n", row.what,
                             foreign ? "foreign" : "domestic", got.status.c_str(), got.matched, got.working,
                             got.taken);
            CHECK(got == want);
        }
    }
}

}  // namespace

// The value's compact parts hold what the std:: types they replace held: a
// text of any length, equal only to the same bytes, grown past its room in
// place; a list spilled out of line, copied and moved; a seldom part that
// reads as its defaults until written, and equals them.
void test_compact_parts() {
    ShortText marks = "1";
    for (char mark : std::string("2444444")) marks += std::string_view(&mark, 1);
    CHECK(marks.view() == "12444444");
    ShortText copy = marks;
    copy += "e";
    CHECK(marks.view() == "12444444" && copy.view() == "12444444e" && !(copy == marks));
    CHECK(ShortText("ABCDEFG") == ShortText(std::string("ABCDEFG")));
    CHECK(!(ShortText("ABCDEFG") == ShortText("ABCDEFGH")) &&
          !(ShortText("I") == ShortText(std::string("I\0", 2))));
    CHECK(ShortText().empty() && !ShortText("R").empty() && ShortText("").empty());

    using Fills = ShortList<std::pair<EventKey, long long>, 2>;
    Fills fills, one;
    for (long long i = 1; i <= 5; ++i) fills.emplace_back(EventKey(i), i);
    one.emplace_back(EventKey(9), 9);
    Fills copied = fills;
    CHECK(copied == fills && copied.size() == 5 && copied.back().second == 5);
    Fills moved = std::move(copied);
    CHECK(moved == fills && copied.empty());
    moved = one;
    CHECK(moved == one && moved.size() == 1);
    moved.emplace_back(EventKey(10), 10);
    CHECK(moved.size() == 2 && !(moved == one) && one.size() == 1);

    OrderState plain, written = plain;
    written.seldom.edit();
    CHECK(written == plain);
    written.seldom.edit().answered_away = 1;
    OrderState again = written;
    CHECK(!(written == plain) && again == written && answered_lots(again) == 1 && answered_lots(plain) == 0);
}

int main() {
    test_days_both_books_meet();
    test_orders_that_never_rest();
    test_guessed_size_never_settles();
    test_answer_repeated_without_serial();
    test_refusals_by_request();
    test_cancel_before_earlier_fill();
    test_final_stays();
    test_take_back_keeps_what_was_confirmed();
    test_answer_replayed_under_another_request();
    test_quantities_hold();
    test_join();
    test_terms_follow_the_day();
    test_compact_parts();
    return CHECK_RESULT();
}
