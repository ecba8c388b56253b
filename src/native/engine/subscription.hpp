// The subscription engine of the quote clients: permission, limit on the
// registry, the registration frames, then the registries (only once every
// frame went out), with the begin and end log lines and the outcome pair.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/stream_client.hpp"
#include "py/arguments.hpp"
#include "py/common.hpp"

namespace velmora::engine {

// A registry that a subscribe may fill only up to a number of the settings.
struct RegistryLimit {
    const char* registry;  // nullptr: no limit
    const char* setting;   // attribute of `_usersettings` holding the number
};

struct Subscription {
    const char* tag;             // log lines: tag + entry + " begin" / end word
    const char* end_word;        // " finished" (or the client's own spelling)
    const char* failure_prefix;  // report of a caught error
    const char* failure_text;    // outcome text of a caught error
    RegistryLimit limit;
    std::array<const char*, 4> registries;  // registries changed, in order (nullptr ends)
    bool add;                               // append when absent, else remove when present
    const char* begin_word = " begin";      // ends the first log line
};

// A registry as its client shows it, a list in the order of subscription
// (the registration after a reconnect follows it), with a keyed look-up
// beside it, so a subscribe costs the same however many the list holds. The
// look-up follows the list it was built from: a list replaced (close) or
// changed by anyone else (its length no longer matches) is read afresh.
// GIL held, under the client's registration lock.
class RegistryIndex {
public:
    // Appends `entry` when absent, else removes it when present.
    void change(nb::handle registry, nb::handle entry, bool add);

private:
    // Builds the look-up from `registry`; false when an entry has no key.
    bool rebuild(nb::handle registry);

    nb::object list_;   // the list the look-up follows
    nb::dict entries_;  // key -> the entry the list holds
};

// The registries of one client, each by the name of its attribute.
class Registries {
public:
    RegistryIndex& operator[](std::string_view name);

private:
    std::vector<std::pair<std::string_view, RegistryIndex>> indexes_;
};

// The C++ side of a quote client: the stream client's, and the look-ups
// beside its registries.
struct SubscribingClientState : StreamClientState {
    Registries registries;
};

// A check a subscribe makes once the registry has room and before any frame
// goes out: the outcome text of a refusal (reported to nobody), or nothing.
using SubscriptionCheck = std::function<std::optional<nb::object>()>;

// Runs one subscribe or unsubscribe on the caller's thread. `send_frames`
// builds the frames and sends them through `frames`; `entry` is what the
// registries keep and `shown` what the log lines show after the tag. The
// limit test, the frames and the registry change hold the client's
// registration lock, which its connect handler holds from its login to the
// end of its registration of everything again, so each subscription is
// registered once, after the login, on the line it ends on. A text argument
// that is not a text ends the operation with its failure outcome before
// anything else runs.
nb::tuple run_subscription(nb::handle client, nb::handle module, const Subscription& op, nb::handle entry,
                           const std::string& shown, SubscribingClientState& state,
                           const std::function<void(RegistrationFrames& frames)>& send_frames,
                           std::span<const py::TextArgument> texts = {}, const SubscriptionCheck& check = {});

// `get_subscribe` of a client with one registry, `subscribes`: None without
// permission, else the registry itself, with its size logged.
nb::object get_subscribe(nb::handle client);

}  // namespace velmora::engine
