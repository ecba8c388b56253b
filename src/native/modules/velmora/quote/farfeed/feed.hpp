// velmora.quote.farfeed: shared declarations of the module's sources.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "engine/quote_dispatch.hpp"
#include "engine/reply_order.hpp"
#include "engine/snapshot_query.hpp"
#include "engine/stream_client.hpp"
#include "engine/subscription.hpp"
#include "modules/velmora/quote/farrecs/kinds.hpp"

namespace velmora::farfeed {

using farrecs::Kind;
using farrecs::kKindCount;

// One record kind: what the dispatch needs (its code, record, queue, pending
// reply, callback) and its snapshot query.
struct KindNames {
    const char* format_name;  // the `Format` member holding the kind's code
    engine::QuoteKind quote;
    const char* query;     // the snapshot query of the kind
    const char* tag;       // begins the query's log and error texts
    const char* response;  // the query's response record
    const char* title;     // first line of the query's documentation
    const char* example;   // text form of a response in the documentation
};
// In the order the dispatch tests and flushes them.
extern const KindNames kKinds[kKindCount];

struct FarFeed : engine::SubscribingClientState {
    std::array<engine::QueryLane, kKindCount> lanes;  // the snapshot queries of each kind
    engine::ReplyOrder replies;                       // which query of which kind a reply answers
};

// The module object: names looked up at call time live there.
nb::handle module();

// The five contract texts of an operation, in the order it takes them.
struct ContractArgs {
    nb::handle exchange, symbol, ym, cp, strike;
};

// The five as the operation keeps them, taken once where the call enters:
// each str an exact str (see py::text_as_given).
struct OwnContract {
    explicit OwnContract(const ContractArgs& given);
    operator ContractArgs() const { return {exchange, symbol, ym, cp, strike}; }
    nb::object exchange, symbol, ym, cp, strike;
};

// The five as text arguments, for the check that refuses another kind.
std::array<py::TextArgument, 5> contract_texts(const ContractArgs& c);

// The contract a query asks about or a record names, blanks stripped, as one
// key.
std::string contract_key(const ContractArgs& c);
std::string contract_key(nb::handle record);

// A frame of `QuoteSpec.farrecs` with kind "PT" for the contract and `head`
// (one of QuoteSpec's heads, by name); cp goes before strike.
nb::object contract_frame(nb::handle self, const char* head, const ContractArgs& c);

// Register frames of every subscribed contract, after the login frame; the
// reports of the entries that could not be registered.
std::vector<std::string> register_again(nb::handle module, nb::handle self,
                                        engine::RegistrationFrames& frames);

void def_queries(engine::ClientClass<FarFeed>& cls);
void def_subscriptions(engine::ClientClass<FarFeed>& cls);
void def_history_bars(engine::ClientClass<FarFeed>& cls);

}  // namespace velmora::farfeed
