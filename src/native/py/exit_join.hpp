// The interpreter's wait for non-daemon threads at exit, with an eye on
// signals. The interpreter sleeps on each thread's lock, and a Ctrl-C that
// lands as it goes to sleep (after its last look at signals, a moment that a
// thread holding the GIL then widens to a switch interval) or that another
// thread takes is noted by the handler but wakes nothing: the process goes on
// until a thread ends by itself, which a stream link's thread never does
// before its link closes.
#pragma once

#include "py/common.hpp"

namespace velmora::py {

// GIL held, on the thread that runs threading._shutdown, which is
// `wait_for_threads`. Runs it (the threading atexit hooks, then the main
// thread's stop, as ever) with the threads it would join kept back, then joins
// them in short waits, with a look at signals after each: a Ctrl-C during the
// wait raises KeyboardInterrupt within one of them. Where threading keeps its
// joins otherwise, only `wait_for_threads` runs.
void wait_for_threads_looking_at_signals(nb::handle wait_for_threads);

}  // namespace velmora::py
