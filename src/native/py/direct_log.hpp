// Logging through a client's BackgroundLogger without a Python call: the
// logger module hands out the C++ path, taken only when the logger is exactly
// a BackgroundLogger whose `log` nobody replaced.
#pragma once

#include "py/common.hpp"

namespace velmora::py {

// What the logger module publishes as the capsule `_log_directly`: logs
// `message` and returns 1, returns 0 when `logger` must be called through
// Python, or sets a Python error and returns -1.
using DirectLog = int (*)(PyObject* logger, PyObject* message);
inline constexpr const char* kDirectLogCapsule = "velmora.core.logger._log_directly";

// Logs `message` through `logger` when the direct path applies; false when
// the caller must call `logger.log(message)` itself.
bool log_directly(nb::handle logger, nb::handle message);

}  // namespace velmora::py
