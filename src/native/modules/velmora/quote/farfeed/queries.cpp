// The seven snapshot queries of FarFeed, one per record kind.
#include <deque>
#include <optional>
#include <string>

#include "engine/service_client.hpp"
#include "engine/snapshot_query.hpp"
#include "modules/velmora/quote/farfeed/feed.hpp"
#include "py/guard.hpp"

namespace velmora::farfeed {

namespace {

// The order in which the class defines them.
constexpr Kind kQueryOrder[] = {farrecs::kTrade,     farrecs::kBid,     farrecs::kOffer, farrecs::kImplied,
                                farrecs::kOpenClose, farrecs::kHighLow, farrecs::kSettle};

struct QueryRow {
    Kind kind;
    engine::SnapshotQuery query;
    std::string tag, timeout_text, failure_prefix;
};

std::string text_of(nb::handle obj) { return py::safe_str(obj); }

std::string stripped(nb::handle value) { return text_of(engine::text(text_of(value)).attr("strip")()); }

}  // namespace

std::string contract_key(const ContractArgs& c) {
    std::string key;
    for (nb::handle part : {c.exchange, c.symbol, c.ym, c.cp, c.strike}) key += stripped(part) + '\x01';
    return key;
}

std::string contract_key(nb::handle record) {
    std::string key;
    for (const char* field : {"exchage", "symbol", "ym", "cp", "strike"})
        key += stripped(engine::attr_or_none(record, field)) + '\x01';
    return key;
}

namespace {

nb::object query(nb::handle self, const QueryRow& q, const ContractArgs& c) {
    FarFeed& feed = *nb::inst_ptr<FarFeed>(self);
    nb::str shown = engine::text(text_of(c.exchange) + " symbol" + text_of(c.symbol) + " ym" + text_of(c.ym) +
                                 " cp" + text_of(c.cp) + " strike" + text_of(c.strike));
    engine::QueryHooks hooks;
    hooks.check = [&]() -> std::optional<nb::object> {
        nb::object allowed = module().attr("Common").attr("check_symbol")(c.exchange, c.symbol);
        if (engine::equals_false(allowed)) return engine::text("無此商品權限");
        return std::nullopt;
    };
    std::string asked = contract_key(c);
    hooks.matches = [&](nb::handle record) { return contract_key(record) == asked; };
    // Every kind sends the same request: the reply's order tells whose it is.
    std::optional<uint64_t> ticket;
    hooks.send = [&](nb::handle frame, double timeout) {
        ticket = feed.replies.ask(feed.connections, q.kind, asked, 2 * timeout,
                                  [&] { engine::send_frame(self, frame); });
    };
    auto request = [&] { return contract_frame(self, "FHEAD_QUERY", c); };
    engine::QueryTarget target{self,
                               module(),
                               kKinds[q.kind].quote.queue,
                               feed.lanes[q.kind],
                               feed.connections,
                               feed.sink && feed.sink->delivering_here(),
                               false};
    nb::object response = engine::run_snapshot_query(target, q.query, shown, request, hooks);
    if (ticket) feed.replies.settled(*ticket);
    return response;
}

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
    static std::deque<QueryRow> rows;
    static std::deque<std::string> docs;
    for (Kind kind : kQueryOrder) {
        const KindNames& k = kKinds[kind];
        QueryRow& q = rows.emplace_back();
        q.kind = kind;
        q.tag = std::string(k.tag) + " exchange";
        q.timeout_text = std::string(k.tag) + " -timeout";
        q.failure_prefix = std::string(k.tag) + " -Exception ";
        q.query = {q.tag.c_str(),
                   " response",
                   q.timeout_text.c_str(),
                   q.failure_prefix.c_str(),
                   k.response,
                   nullptr,
                   false,
                   "begin",
                   true,
                   true};  // its reply came without the kind: no record within the time
        cls.def(
            k.query,
            [&q](nb::handle self, nb::handle exchange, nb::handle symbol, nb::handle ym, nb::handle strike,
                 nb::handle cp) { return query(self, q, {exchange, symbol, ym, cp, strike}); },
            nb::arg("exchange"), nb::arg("symbol"), nb::arg("ym"), nb::arg("strike"), nb::arg("cp"),
            docs.emplace_back(doc_of(k)).c_str(), py::Annotated{{"return", k.response}});
    }
}

}  // namespace velmora::farfeed
