// velmora.quote.homefeed: shared declarations of the module's sources.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/quote_dispatch.hpp"
#include "engine/snapshot_query.hpp"
#include "engine/stream_client.hpp"
#include "engine/subscription.hpp"
#include "modules/velmora/quote/homerecs/kinds.hpp"

namespace velmora::homefeed {

// The eight data kinds in the client's order (constructor, close, registries).
enum DataKind : size_t { k020, k021, k022, k023, k060, k080, k082, k072, kKindCount };

// One kind: what the dispatch needs (its reply and push codes, X code last,
// record, queue, pending reply, callback) and what its requests need.
struct KindRow {
    engine::QuoteKind quote;
    const char* code;      // request type code (the `Format` member's value)
    const char* registry;  // what its subscribe registered
    // An X product gets no frame of this kind (its subscribe sends the X
    // codes of its other kinds only); otherwise one of its X code, or of its
    // plain code when it has none.
    bool x_skipped;

    constexpr const char* x_code() const { return quote.codes[2]; }
};

inline constexpr KindRow kKinds[kKindCount] = {
    {{{"21", "51", "X020"}, homerecs::kTrade, "i020_queue", "i020_temp", "on_tick_data_trade"},
     "20",
     "i020_subscribes",
     false},
    {{{"25", "55", "X021"}, homerecs::kHighLow, "i021_queue", "i021_temp", "on_tick_data_high_low"},
     "21",
     "i021_subscribes",
     false},
    {{{"27", "57"}, homerecs::kBeforeTrade, "i022_queue", "i022_temp", "on_tick_data_before_trade"},
     "22",
     "i022_subscribes",
     true},
    {{{"26", "56"}, homerecs::kOpen, "i023_queue", "i023_temp", "on_tick_data_open"},
     "23",
     "i023_subscribes",
     false},
    {{{"15", nullptr, "X060"}, homerecs::kIndex, "i060_queue", "i060_temp", "on_index_data"},
     "60",
     "i060_subscribes",
     false},
    {{{"22", "52", "X080"}, homerecs::kBidOffer, "i080_queue", "i080_temp", "on_tick_data_bid_offer"},
     "80",
     "i080_subscribes",
     false},
    {{{"28", "58"}, homerecs::kBeforeBidOffer, "i082_queue", "i082_temp", "on_tick_data_before_bid_offer"},
     "82",
     "i082_subscribes",
     true},
    {{{"33", "63"}, homerecs::kSettle, "i072_queue", "i072_temp", "on_tick_data_settle"},
     "72",
     "i072_subscribes",
     false},
};

// The dispatch's view of the table.
inline constexpr auto kQuoteKinds = [] {
    std::array<engine::QuoteKind, kKindCount> kinds{};
    for (size_t k = 0; k < kKindCount; ++k) kinds[k] = kKinds[k].quote;
    return kinds;
}();

// The C++ side of a HomeFeed object; everything a user may read or replace
// lives in the instance __dict__ instead.
struct HomeFeed : engine::SubscribingClientState {
    std::array<engine::QueryLane, kKindCount> lanes;  // the snapshot queries of each kind
    nb::dict index_kinds;                             // index id -> the kind its subscribe sent
};

// Methods see only a checked `self` (engine/client_class.hpp).
inline HomeFeed& feed_of(nb::handle self) { return *nb::inst_ptr<HomeFeed>(self); }

// The module object: names looked up at call time live there.
nb::handle module();

// Whether a product id is an X product: six characters or more, the fifth an "X".
bool is_x_product(nb::handle productid);

// A request frame of `QuoteSpec.data` (or `QuoteSpec.xdata` when `x`), refusing
// the field separator inside any text field.
nb::object request_frame(nb::handle self, nb::handle head, const char* code, nb::handle kind,
                         nb::handle productid, bool x);

// After the login frame on a new connection: a registration frame for every
// registry entry. Returns the reports of the entries that could not be registered.
std::vector<std::string> register_again(nb::handle module, nb::handle self,
                                        engine::RegistrationFrames& frames);
// Forgets the index kinds (close).
void forget_subscriptions(nb::handle self);

void def_subscriptions(engine::ClientClass<HomeFeed>& cls);
void def_queries(engine::ClientClass<HomeFeed>& cls);
void def_history_bars(engine::ClientClass<HomeFeed>& cls);

}  // namespace velmora::homefeed
