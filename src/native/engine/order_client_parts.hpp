// Shared declarations of the order-client engine's sources.
#pragma once

#include <string_view>

#include "engine/client_texts.hpp"
#include "engine/order_desk_table.hpp"
#include "py/text.hpp"

namespace velmora::engine::order_client {

// How the message handler reports a frame or a user callback that failed.
inline constexpr std::string_view kMessageFailure = texts::kMessageFailure;

// Attribute names on the order path are static: one interned str each, kept
// for the process.
using py::static_name;

// A name of the desk module's namespace, read at call time.
nb::object name(const DeskTable& desk, const char* key);

// `Error.<code>` of the desk module.
nb::object error_text(const DeskTable& desk, const char* code);

// Calls the user's `callback` attribute with `record` in its own guard: a
// raising callback is reported as the message handler reports a failure, and
// the next callback still runs.
void call_user(nb::handle self, const char* callback, nb::handle record);

}  // namespace velmora::engine::order_client
