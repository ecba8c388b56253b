// Asynchronous signals (Ctrl-C, a termination request) are for the
// interpreter's main thread, which runs Python's signal handlers. A signal
// that lands on one of the library's threads instead leaves the main thread
// asleep in a wait that only the signal would have cut short: a Ctrl-C that
// seems lost.
#pragma once

namespace velmora {

// Blocks every asynchronous signal on the calling thread; faults (SIGSEGV,
// SIGBUS, ...) still reach it. Call first on every thread the library starts.
void block_async_signals() noexcept;

}  // namespace velmora
