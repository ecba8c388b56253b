#include "modules/velmora/core/weblink/deadline.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/thread_signals.hpp"
#include "py/common.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"

namespace velmora::weblink {

namespace {

thread_local ExchangeDeadline* active_deadline = nullptr;

// The exchanges under way that an owner may end (GIL held).
std::vector<ExchangeDeadline*>& owned_exchanges() {
    static auto& exchanges = *new std::vector<ExchangeDeadline*>;
    return exchanges;
}

// Sees every "socket.connect" of the process; acts only on a thread inside an
// exchange. It never fails the connect: a socket it cannot watch is left to
// the library's own per-wait time-out.
int on_audit_event(const char* event, PyObject* args, void*) {
    if (!active_deadline || std::strcmp(event, "socket.connect") != 0) return 0;
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 1) return 0;
    int fd = PyObject_AsFileDescriptor(PyTuple_GET_ITEM(args, 0));
    if (fd < 0) {
        PyErr_Clear();
        return 0;
    }
    active_deadline->watch(fd);
    return 0;
}

}  // namespace

void ExchangeDeadline::install_connect_hook() {
    static bool installed = false;
    if (installed) return;
    py::status(PySys_AddAuditHook(on_audit_event, nullptr));
    installed = true;
}

// Longer than any call may take (a third of a century); beyond it the clock
// arithmetic would overflow.
constexpr double kForeverSeconds = 1e9;

ExchangeDeadline::ExchangeDeadline(std::optional<double> seconds)
    : bounded_(seconds && *seconds < kForeverSeconds), outer_(active_deadline) {
    if (!bounded_) return;
    deadline_ = SteadyClock::now() +
                std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(*seconds));
    watchdog_ = std::thread([this] {
        block_async_signals();
        run_watchdog();
    });
    active_deadline = this;
}

ExchangeDeadline::~ExchangeDeadline() {
    if (owner_) std::erase(owned_exchanges(), this);
    if (!bounded_) return;
    active_deadline = outer_;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    wake_.notify_one();
    py::without_gil([&] { watchdog_.join(); });
    for (int fd : watched_) ::close(fd);
}

double ExchangeDeadline::remaining_seconds() const {
    return std::max(0.0, std::chrono::duration<double>(deadline_ - SteadyClock::now()).count());
}

void ExchangeDeadline::watch(int fd) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    std::lock_guard lock(mutex_);
    if (shut_) ::shutdown(copy, SHUT_RDWR);  // connected after the time ran out
    watched_.push_back(copy);
}

void ExchangeDeadline::run_watchdog() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, deadline_, [this] { return finished_; })) return;
    shut_locked();
}

void ExchangeDeadline::shut_locked() {
    shut_ = true;
    for (int fd : watched_) ::shutdown(fd, SHUT_RDWR);
}

void ExchangeDeadline::belongs_to(PyObject* owner) {
    owner_ = owner;
    owned_exchanges().push_back(this);
}

void ExchangeDeadline::end_all_of(PyObject* owner) {
    for (ExchangeDeadline* exchange : owned_exchanges()) {
        if (exchange->owner_ != owner) continue;
        exchange->ended_.store(true);
        std::lock_guard lock(exchange->mutex_);
        exchange->shut_locked();
    }
}

}  // namespace velmora::weblink
