// velmora.quote.stockfeed: shared declarations of the module's sources.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "engine/quote_dispatch.hpp"
#include "engine/snapshot_query.hpp"
#include "engine/stream_client.hpp"
#include "engine/subscription.hpp"

namespace velmora::stockfeed {

// The five reply queues: replies of the listed and the over-the-counter
// market share the tick, open-close and index queues.
enum Queue : size_t { kBaseQueue, kOtcBaseQueue, kTickQueue, kTickOpenCloseQueue, kIndexQueue, kQueueCount };
extern const char* const kQueueNames[kQueueCount];

// The C++ side of a StockFeed object; everything a user may read or replace
// lives in the instance __dict__ instead.
struct StockFeed : engine::SubscribingClientState {
    std::array<engine::QueryLane, kQueueCount> lanes;  // the snapshot queries of each queue
    nb::dict kinds;  // code -> the subscription kinds it holds, in order (registration again)
};

StockFeed& feed_of(nb::handle self);

// The module object: names looked up at call time live there.
nb::handle module();

// A request frame of `StockFeedSpec.data` with the head `head` (a member of
// StockFeedSpec) and the request code `transcode` (a member of its TransCode).
nb::object request_frame(nb::handle self, const char* head, const char* transcode, nb::handle item);

// In the order the class declares them: get_subscribe, the queries, the subscriptions.
void def_get_subscribe(engine::ClientClass<StockFeed>& cls);
void def_subscriptions(engine::ClientClass<StockFeed>& cls);
void def_queries(engine::ClientClass<StockFeed>& cls);

// After the login frame: the register frames of every code, by the kinds it
// was subscribed with.
std::vector<std::string> register_again(nb::handle module, nb::handle self,
                                        engine::RegistrationFrames& frames);
void forget_subscriptions(nb::handle self);

}  // namespace velmora::stockfeed
