// The rows of a quote feed's query and subscription tables: the method, what
// it asks the server for, what it runs in the shared engine and its help
// text. Every feed declares only its rows; what a row asks for is the
// feed's own numbering.
#pragma once

#include <cstddef>

#include "engine/snapshot_query.hpp"
#include "engine/subscription.hpp"

namespace velmora::engine {

struct FeedQuery {
    const char* name;  // the method
    size_t what;       // the kind, lane or queue it waits in (the feed's numbering)
    const char* code;  // what its request names, where the kind alone does not tell (else nullptr)
    SnapshotQuery query;
    const char* doc;
};

struct FeedSubscription {
    const char* name;  // the method
    size_t what;       // what it registers (the feed's numbering)
    Subscription op;
    const char* doc;
};

}  // namespace velmora::engine
