// Link threads leave the GIL around every blocking call. A thread that finds
// the interpreter finalizing must not take the GIL again (the runtime is
// being torn down): it waits for the process to end instead.
#pragma once

#include "py/threads.hpp"

namespace velmora::streamlink {

[[noreturn]] void park_until_exit();

// Without the GIL: parks instead of returning into a finalizing interpreter.
inline void before_taking_gil() {
    if (py::interpreter_finalizing()) park_until_exit();
}

// Runs `body` (which must not touch Python) with the GIL released.
template <typename Body>
auto without_gil(Body&& body) {
    nb::gil_scoped_release unlocked;
    auto result = body();
    before_taking_gil();
    return result;
}

}  // namespace velmora::streamlink
