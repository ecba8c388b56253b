#include "core/tcp_connection.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
        return shut_ || opener_ == std::thread::id() || opener_ == std::this_thread::get_id();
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
