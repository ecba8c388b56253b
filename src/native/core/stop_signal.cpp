/*
 * Pairs an atomic flag, which is cheap to check, with an eventfd that wakes threads waiting in
 * poll().
 */
#include "core/stop_signal.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/clock.hpp"

namespace velmora {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

StopSignal::~StopSignal() { ::close(fd_); }

void StopSignal::trigger() {
    // The flag is set before the write, so a woken sleeper finds it true; nothing here reads the
    // counter back, so the descriptor stays readable for later waiters.
    if (triggered_.exchange(true, std::memory_order_acq_rel)) return;
    uint64_t one = 1;
    // Cannot fail short of a counter overflow, which one write never reaches.
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

bool StopSignal::sleep_until(int64_t deadline_ms) const {
    pollfd watch{fd_, POLLIN, 0};
    for (;;) {
        if (triggered()) return false;
        int64_t left = deadline_ms - monotonic_ms();
        if (left <= 0) return true;
        ::poll(&watch, 1, left > 1'000'000'000 ? 1'000'000'000 : int(left));
    }
}

}  // namespace velmora
