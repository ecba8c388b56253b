// nanobind lists at exit every instance, type and function still alive. A
// thread the interpreter no longer waits for at exit, and parks when it
// finalizes (py/thread_end.hpp), keeps what it holds: a daemon thread its
// client and records; a link thread after an interrupted wait, its link and
// all the link reaches. That is no leak of the bindings, yet nanobind would
// list it all on standard error.
#pragma once

namespace velmora::py {

// GIL held. Once in the process, whichever module of the package comes
// first: wraps the interpreter's wait for threads at exit, so that the list
// is turned off when the wait was interrupted or other threads still run
// after it. The wrapper is the innermost, and it is there that the threads are
// joined with an eye on signals (py/exit_join.hpp).
void quiet_leak_report_of_parked_threads();

}  // namespace velmora::py
