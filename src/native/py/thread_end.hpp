// A thread the interpreter ends while it finalizes. Once finalizing, the
// interpreter ends every other thread that takes the GIL back (the user's
// daemon threads) with pthread_exit, which unwinds the thread's stack. Inside
// the package that unwind must not go on: its destructors would touch Python
// objects without the GIL, and the frames above (nanobind's dispatch, a
// noexcept entry) would swallow it and run on without the GIL, or abort. Such
// a thread parks where it stands instead, until the process ends.
#pragma once

#include <cxxabi.h>

#include <utility>

namespace velmora::py {

[[noreturn]] void park_until_exit();

// Runs `body`; a thread the interpreter ends inside it parks here.
template <typename Body>
decltype(auto) parking_if_ended(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (abi::__forced_unwind&) {
        park_until_exit();
    }
}

}  // namespace velmora::py
