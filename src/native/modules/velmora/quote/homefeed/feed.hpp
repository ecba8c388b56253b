// velmora.quote.homefeed: shared declarations of the module's sources.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/quote_dispatch.hpp"
#include "engine/stream_client.hpp"

namespace velmora::homefeed {

// The eight data kinds in the client's order (constructor, close, registries).
enum Kind : size_t { k020, k021, k022, k023, k060, k080, k082, k072, kKindCount };

struct KindNames {
    const char* code;                        // request type code (the `Format` member's value)
    const char* x_code;                      // request code of X products, nullptr: none
    std::array<const char*, 2> reply_codes;  // format codes of its replies and pushes
    size_t record;                           // its record in velmora.quote.homerecs
    const char* registry;                    // attribute names of the kind's state
    const char* queue;
    const char* pending;
    const char* callback;
};
extern const KindNames kKinds[kKindCount];

// The C++ side of a HomeFeed object; everything a user may read or replace
// lives in the instance __dict__ instead.
struct HomeFeed : engine::StreamClientState {
    std::array<std::mutex, kKindCount> serial;  // queries of one kind, one at a time
    nb::dict index_kinds;                       // index id -> the kind its subscribe sent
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
std::vector<std::string> register_again(nb::handle module, nb::handle self);
// Forgets the index kinds (close).
void forget_subscriptions(nb::handle self);

void def_subscriptions(engine::ClientClass<HomeFeed>& cls);
void def_queries(engine::ClientClass<HomeFeed>& cls);
void def_history_bars(engine::ClientClass<HomeFeed>& cls);

}  // namespace velmora::homefeed
