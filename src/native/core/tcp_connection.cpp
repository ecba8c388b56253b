#include "core/tcp_connection.hpp"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "core/clock.hpp"

namespace velmora {

int resolve_ipv4(const std::string& host, uint16_t port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) return rc;
    out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return 0;
}

std::shared_ptr<TcpConnection> TcpConnection::open(int& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // Frames are small and each is waited for (an order, a query, a login):
    // none may wait for the acknowledgement of the one before it.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    error = 0;
    return std::shared_ptr<TcpConnection>(new TcpConnection(fd));
}

TcpConnection::~TcpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

int TcpConnection::acquire() {
    std::lock_guard lock(state_mutex_);
    if (shut_) return -1;
    ++users_;
    return fd_;
}

void TcpConnection::release() {
    std::lock_guard lock(state_mutex_);
    if (--users_ == 0 && shut_ && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TcpConnection::shut() {
    std::lock_guard lock(state_mutex_);
    if (shut_) return;
    shut_ = true;
    opened_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    if (users_ == 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TcpConnection::finish(FinishBounds bounds) {
    // A frame under way goes out whole, and none starts after the end of the
    // stream. (Looked at now and then: a timed lock is not one every tool
    // that watches the threads understands.)
    const int64_t give_up = monotonic_ms() + bounds.quiet_ms;
    std::unique_lock writer(send_mutex_, std::try_to_lock);
    while (!writer.owns_lock()) {
        if (monotonic_ms() >= give_up) {  // stuck on a peer that takes nothing
            shut();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writer.try_lock();
    }
    int fd;
    {
        std::lock_guard lock(state_mutex_);
        if (shut_) return;  // broken (a failed write shuts the line) or closed
        write_shut_ = true;
        opened_.notify_all();  // a writer held for the opener gives up now
        ++users_;
        fd = fd_;
    }
    // A line that is not connected (or already reset) has nothing to hand over.
    bool ordered = ::shutdown(fd, SHUT_WR) == 0;
    writer.unlock();
    if (ordered) discard_until_closed(fd, bounds);
    release();
    shut();
}

namespace {

// Bytes written and not yet acknowledged by the peer.
int unacknowledged(int fd) {
    int bytes = 0;
    return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

// Acknowledgements wake no poll: they are looked at this often.
constexpr int kAckLookMs = 20;

}  // namespace

void TcpConnection::discard_until_closed(int fd, FinishBounds bounds) {
    // What the peer has acknowledged survives a reset; what it has not would
    // be lost with it. A peer that still takes our bytes or still answers is
    // working through them, and is given the time, up to the total bound.
    const int64_t start = monotonic_ms();
    int64_t last_heard = start;
    int unacked = unacknowledged(fd);
    char dropped[16384];
    for (;;) {
        ssize_t n = ::recv(fd, dropped, sizeof dropped, 0);
        if (n == 0) return;  // the peer has read everything and closed its side
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;  // reset: nothing left to save
        int64_t now = monotonic_ms();
        int still_unacked = unacknowledged(fd);
        if (n > 0 || still_unacked < unacked) last_heard = now;
        unacked = still_unacked;
        int64_t left = std::min(last_heard + bounds.quiet_ms, start + bounds.total_ms) - now;
        if (left <= 0) return;
        if (n > 0) continue;
        pollfd watch{fd, POLLIN, 0};
        ::poll(&watch, 1, int(std::min<int64_t>(left, kAckLookMs)));
    }
}

void TcpConnection::hold_for_opener() {
    std::lock_guard lock(state_mutex_);
    opener_ = std::this_thread::get_id();
}

void TcpConnection::open_to_all() {
    std::lock_guard lock(state_mutex_);
    if (opener_ == std::thread::id()) return;
    opener_ = std::thread::id();
    opened_.notify_all();
}

void TcpConnection::opened_by_this_thread() {
    std::lock_guard lock(state_mutex_);
    if (opener_ != std::this_thread::get_id()) return;
    opener_ = std::thread::id();
    opened_.notify_all();
}

int TcpConnection::wait_for_opener(int64_t deadline_ms) {
    std::unique_lock lock(state_mutex_);
    auto others_may_write = [this] {
        return shut_ || write_shut_ || opener_ == std::thread::id() || opener_ == std::this_thread::get_id();
    };
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms - monotonic_ms());
    return opened_.wait_until(lock, deadline, others_may_write) ? 0 : ENOTCONN;
}

int TcpConnection::send_failure() const {
    std::lock_guard lock(state_mutex_);
    return send_failure_;
}

int TcpConnection::fileno() const {
    std::lock_guard lock(state_mutex_);
    return fd_;
}

int TcpConnection::start_connect(const sockaddr_in& address) {
    int fd = acquire();
    if (fd < 0) return EBADF;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int error = rc == 0 || errno == EINPROGRESS || errno == EINTR ? 0 : errno;
    release();
    return error;
}

Readiness TcpConnection::wait(short events, int64_t deadline_ms, const StopSignal* stop) {
    int fd = acquire();
    if (fd < 0) return Readiness::ready;  // the next call reports the closed socket
    pollfd watch[2] = {{fd, events, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    Readiness outcome = Readiness::timed_out;
    for (;;) {
        if (stop && stop->triggered()) {
            outcome = Readiness::stopped;
            break;
        }
        int64_t left = deadline_ms - monotonic_ms();
        if (left <= 0) break;
        int n = ::poll(watch, stop ? 2 : 1, left > INT_MAX ? INT_MAX : int(left));
        if (n > 0 && watch[0].revents != 0) {
            outcome = Readiness::ready;
            break;
        }
    }
    release();
    return outcome;
}

Readiness TcpConnection::wait_connected(int64_t deadline_ms, const StopSignal& stop) {
    return wait(POLLOUT, deadline_ms, &stop);
}

Readiness TcpConnection::wait_readable(int64_t deadline_ms, const StopSignal& stop) {
    return wait(POLLIN, deadline_ms, &stop);
}

int TcpConnection::pending_error() {
    int fd = acquire();
    if (fd < 0) return EBADF;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    release();
    return error;
}

long TcpConnection::read_some(std::span<char> into) {
    int fd = acquire();
    if (fd < 0) return -EBADF;
    ssize_t n;
    do n = ::recv(fd, into.data(), into.size(), 0);
    while (n < 0 && errno == EINTR);
    long result = n >= 0 ? long(n) : -long(errno == EWOULDBLOCK ? EAGAIN : errno);
    release();
    return result;
}

int TcpConnection::send_all(std::string_view data, WhileHeld held) {
    const std::string_view frame = data;
    int64_t deadline = monotonic_ms() + send_timeout_ms_.load(std::memory_order_relaxed);
    bool skip = held == WhileHeld::skip;
    if (wait_for_opener(skip ? 0 : deadline)) return skip ? kHeldForOpener : ENOTCONN;
    std::lock_guard writer(send_mutex_);
    {
        // The line is being finished: the end of the stream is out already.
        std::lock_guard lock(state_mutex_);
        if (write_shut_ && !shut_) return EPIPE;
    }
    int fd = acquire();
    if (fd < 0) return EBADF;
    int error = 0;
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            data.remove_prefix(size_t(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            break;
        }
        int64_t left = deadline - monotonic_ms();
        if (left <= 0) {
            error = ETIMEDOUT;
            break;
        }
        pollfd watch{fd, POLLOUT, 0};
        ::poll(&watch, 1, left > INT_MAX ? INT_MAX : int(left));
    }
    release();
    if (!frame.empty()) opened_by_this_thread();
    if (error != 0) {
        {
            std::lock_guard lock(state_mutex_);
            if (send_failure_ == 0) send_failure_ = error;
        }
        shut();
    }
    return error;
}

int TcpConnection::address(bool peer, sockaddr_in& out) {
    int fd = acquire();
    if (fd < 0) return EBADF;
    socklen_t size = sizeof out;
    auto* where = reinterpret_cast<sockaddr*>(&out);
    int rc = peer ? ::getpeername(fd, where, &size) : ::getsockname(fd, where, &size);
    int error = rc == 0 ? 0 : errno;
    release();
    return error;
}

}  // namespace velmora
