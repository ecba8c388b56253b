// Threads owned by links: real `threading.Thread` objects (so the interpreter
// waits for them at exit) whose targets are C++.
#pragma once

#include <functional>

#include "py/common.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"

namespace velmora::py {

// Starts a non-daemon, unnamed threading.Thread running `body`. The body is
// entered with the GIL held and should release it around blocking calls.
nb::object start_thread(std::function<void()> body);

// True when `thread` (a threading.Thread) is the calling thread.
bool is_current_thread(nb::handle thread);

// Joins `thread` unless it is the calling thread; the GIL is released while
// waiting (Thread.join releases it). Returns false when it was skipped.
bool join_unless_current(nb::handle thread, double timeout_seconds = -1);

}  // namespace velmora::py
