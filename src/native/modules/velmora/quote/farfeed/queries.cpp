// The seven snapshot queries of FarFeed, one per record kind.
#include <deque>
#include <optional>
#include <string>

#include "engine/feed_tables.hpp"
#include "engine/service_client.hpp"
#include "engine/snapshot_query.hpp"
#include "modules/velmora/quote/farfeed/feed.hpp"
#include "py/guard.hpp"

namespace velmora::farfeed {

namespace {

// The order in which the class defines them.
constexpr Kind kQueryOrder[] = {farrecs::kTrade,     farrecs::kBid,     farrecs::kOffer, farrecs::kImplied,
                                farrecs::kOpenClose, farrecs::kHighLow, farrecs::kSettle};

std::string text_of(nb::handle obj) { return py::safe_str(obj); }

// Python's own strip removes whitespace at both ends and leaves blanks inside the text alone.
std::string stripped(nb::handle value) { return text_of(engine::text(text_of(value)).attr("strip")()); }

}  // namespace

// Each member holds its own reference, so the contract stays valid however long the query runs.
OwnContract::OwnContract(const ContractArgs& given)
    : exchange(py::text_as_given(given.exchange)),
      symbol(py::text_as_given(given.symbol)),
      ym(py::text_as_given(given.ym)),
      cp(py::text_as_given(given.cp)),
      strike(py::text_as_given(given.strike)) {}

// get_history_bardata picks the entries by position, so the order matters as well as the names.
std::array<py::TextArgument, 5> contract_texts(const ContractArgs& c) {
    return {
        {{"exchange", c.exchange}, {"symbol", c.symbol}, {"ym", c.ym}, {"cp", c.cp}, {"strike", c.strike}}};
}

// The separator follows every part, even an empty one: CME, NQ, 202509, F and no strike give five
// parts and five separators. Without it "AB" + "C" and "A" + "BC" would be the same key.
std::string contract_key(const ContractArgs& c) {
    std::string key;
    for (nb::handle part : {c.exchange, c.symbol, c.ym, c.cp, c.strike}) key += stripped(part) + '\x01';
    return key;
}

// Must use the same field order and stripping as the overload above, since the two keys are
// compared. The records spell their field `exchage`.
std::string contract_key(nb::handle record) {
    std::string key;
    for (const char* field : {"exchage", "symbol", "ym", "cp", "strike"})
        key += stripped(engine::attr_or_none(record, field)) + '\x01';
    return key;
}

namespace {

// Sends one snapshot request and waits for its answer through the engine; the hooks supply the
// permission check, the test of a record and the sending.
nb::object query(nb::handle self, const engine::FeedQuery& q, const ContractArgs& c) {
    FarFeed& feed = *nb::inst_ptr<FarFeed>(self);
    // Labels run straight into their values, as in "CME symbolNQ ym202509 cpF strike".
    nb::str shown = engine::text(text_of(c.exchange) + " symbol" + text_of(c.symbol) + " ym" + text_of(c.ym) +
                                 " cp" + text_of(c.cp) + " strike" + text_of(c.strike));
    // The hooks refer to locals of this call, so they must not be kept once run_snapshot_query has
    // returned.
    engine::QueryHooks hooks;
    std::array<py::TextArgument, 5> texts = contract_texts(c);
    hooks.texts = texts;
    // An empty optional lets the query go on; only a result equal to False refuses it, with the
    // message as the answer.
    hooks.check = [&]() -> std::optional<nb::object> {
        nb::object allowed = module().attr("Common").attr("check_symbol")(c.exchange, c.symbol);
        if (engine::equals_false(allowed)) return engine::text("無此商品權限");
        return std::nullopt;
    };
    // Computed once, and used both to register the question and to test records.
    std::string asked = contract_key(c);
    // A record about another contract is not taken as the answer, even if it is of the right kind.
    hooks.matches = [&](nb::handle record) { return contract_key(record) == asked; };
    // Every kind sends the same request: the reply's order tells whose it is.
    std::optional<uint64_t> ticket;
    // The frame is sent from inside `ask`, so the question is recorded together with its sending.
    // Twice the time-out is passed on: 30 becomes 60.
    hooks.send = [&](const engine::Admission& admission, nb::handle frame, double timeout) {
        ticket =
            feed.replies.ask(feed.connections, q.what, asked, 2 * timeout, [&] { admission.send(frame); });
    };
    auto request = [&] { return contract_frame(self, "FHEAD_QUERY", c); };
    // `q.what` selects both the queue and the lane. The sink is tested for null before it is asked
    // whether this thread is delivering.
    engine::QueryTarget target{self,
                               module(),
                               kKinds[q.what].quote.queue,
                               feed.lanes[q.what],
                               feed.sessions,
                               feed.connections,
                               feed.sink && feed.sink->delivering_here(),
                               false};
    nb::object response = engine::run_snapshot_query(target, q.query, shown, request, hooks);
    // The ticket is empty if `send` never ran, and then there is nothing to settle.
    if (ticket) feed.replies.settled(*ticket);
    return response;
}

// Dropping eight characters turns "FTickDataTradeResponse" into "FTickDataTrade". The sample call
// gives strike before cp, as the methods do.
std::string doc_of(const KindNames& k) {
    return std::string(k.title) +
           "\n\n##### 參數\n\n| 參數 | 型別 | 說明 |\n|---|---|---|\n| exchange | str | 交易所 |\n"
           "| symbol | str | 商品代號 |\n| ym | str | 年月 |\n| strike | str | 履約價 |\n| cp | str | CP "
           "|\n\n"
           "##### 回傳值 " +
           k.response + "\n\n| 型別 | 說明 |\n|---|---|\n| ok | 是否成功 |\n| error | 錯誤訊息 |\n| data | " +
           std::string(k.response).substr(0, std::string(k.response).size() - 8) +
           " |\n\n##### 範例\n\n```python\nvelmora.farfeed." + k.query +
           "(\"CME\", \"NQ\", \"202509\", \"\", \"F\")\n# " + k.example + "\n```\n";
}

}  // namespace

void def_queries(engine::ClientClass<FarFeed>& cls) {
    // Kept for the life of the process: the engine and the class hold pointers into them.
    static std::deque<engine::FeedQuery> rows;
    // A deque keeps its elements in place as it grows; in a vector, growth would move them and
    // break the pointers and references already handed out.
    static std::deque<std::string> texts;
    // Differs from the order of kKinds, where high-low precedes open-close, so the table is
    // indexed by kind and not by loop position.
    for (Kind kind : kQueryOrder) {
        const KindNames& k = kKinds[kind];
        auto kept = [](std::string text) { return texts.emplace_back(std::move(text)).c_str(); };
        const engine::FeedQuery& q = rows.emplace_back(engine::FeedQuery{
            k.query,
            kind,
            nullptr,
            {kept(std::string(k.tag) + " exchange"), " response", kept(std::string(k.tag) + " -timeout"),
             kept(std::string(k.tag) + " -Exception "), k.response, nullptr, false, "begin", true,
             true},  // its reply came without the kind: no record within the time
            kept(doc_of(k))});
        // The lambda swaps the last two arguments into the order OwnContract expects. That
        // temporary lives until query() returns, which keeps the borrowed handles inside valid.
        cls.def(
            q.name,
            [&q](nb::handle self, nb::handle exchange, nb::handle symbol, nb::handle ym, nb::handle strike,
                 nb::handle cp) { return query(self, q, OwnContract({exchange, symbol, ym, cp, strike})); },
            nb::arg("exchange"), nb::arg("symbol"), nb::arg("ym"), nb::arg("strike"), nb::arg("cp"), q.doc,
            py::Annotated{{"return", k.response}});
    }
}

}  // namespace velmora::farfeed
