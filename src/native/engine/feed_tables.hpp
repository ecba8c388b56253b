// The rows of a quote feed's query table: the method, what it asks the
// server for, the snapshot query it runs and its help text. Every feed
// declares only its rows; what a row asks for is the feed's own numbering.
#pragma once

#include <cstddef>

#include "engine/snapshot_query.hpp"

namespace velmora::engine {

struct FeedQuery {
    const char* name;  // the method
    size_t what;       // the kind, lane or queue it waits in (the feed's numbering)
    const char* code;  // what its request names, where the kind alone does not tell (else nullptr)
    SnapshotQuery query;
    const char* doc;
};

}  // namespace velmora::engine
