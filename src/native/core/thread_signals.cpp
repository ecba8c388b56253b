#include "core/thread_signals.hpp"

#include <pthread.h>

#include <csignal>
#include <initializer_list>

namespace velmora {

void block_async_signals() noexcept {
    sigset_t signals;
    sigfillset(&signals);
    // Raised by the thread's own fault, handled on that thread (crash
    // reports, sanitizers).
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&signals, fault);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace velmora
