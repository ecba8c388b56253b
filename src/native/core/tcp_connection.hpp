// One non-blocking IPv4 TCP socket of a stream link: the connection attempt,
// the reads of the receive loop and whole-frame writes from any thread.
// Nothing here blocks without a deadline or a stop signal, and nothing
// touches Python: every call may run without the GIL.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "core/stop_signal.hpp"

namespace velmora {

// Resolves `host` (a dotted address or a host name) to an IPv4 address.
// Returns 0 or a getaddrinfo error code (see gai_strerror). May block.
int resolve_ipv4(const std::string& host, uint16_t port, sockaddr_in& out);

enum class Readiness { ready, timed_out, stopped };

// What a write does on a line still held for its opener's first frame.
enum class WhileHeld {
    wait,  // waits for it, up to the write's deadline
    skip,  // writes nothing and returns kHeldForOpener at once
};

// The answer of a write that skipped a held line (no failure: the line stays).
inline constexpr int kHeldForOpener = EINPROGRESS;

class TcpConnection {
public:
    // A new non-blocking socket, or the errno of the failure in `error`.
    static std::shared_ptr<TcpConnection> open(int& error);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Starts connecting; returns 0 when under way or done, else the errno.
    int start_connect(const sockaddr_in& address);
    // Waits until the attempt has ended (writable), the deadline passes or
    // `stop` fires. Afterwards, pending_error() tells whether it succeeded.
    Readiness wait_connected(int64_t deadline_ms, const StopSignal& stop);
    // The socket's pending error (SO_ERROR), or EBADF once shut.
    int pending_error();

    // Waits until bytes (or the end of the stream) can be read.
    Readiness wait_readable(int64_t deadline_ms, const StopSignal& stop);
    // One read: > 0 bytes read, 0 the peer closed its side, -errno on a
    // failure (-EAGAIN: nothing waiting).
    long read_some(std::span<char> into);

    // A new line's first frame is its opener's (the thread that will log in
    // on it): called by that thread before the line connects, it makes every
    // other writer wait until the opener has written a frame or calls
    // open_to_all(), or the line is shut.
    void hold_for_opener();
    // Any thread; idempotent.
    void open_to_all();

    // Writes the whole of `data` or fails the connection: writers are
    // serialised, each waits for room until its deadline, and a failed or
    // partial write shuts the socket down (the receive loop then reports it).
    // A writer still held for the opener at its deadline writes nothing and
    // gets ENOTCONN; the line stays as it is. Empty `data` only waits so.
    // Returns 0 or the errno (ETIMEDOUT when the deadline passed). A writer
    // that holds a lock the opener needs before its first frame must not
    // wait for that frame: it asks to skip a held line.
    int send_all(std::string_view data, WhileHeld held = WhileHeld::wait);
    // Any thread: the socket may already be in writers' hands.
    void set_send_timeout_ms(int64_t ms) { send_timeout_ms_.store(ms, std::memory_order_relaxed); }

    // Ends all traffic and wakes a reader. The descriptor itself is closed
    // once no call is using it, so its number is never reused under a reader.
    void shut();
    // Ends the line in order, so that what was written reaches the peer:
    // closing a socket whose peer's data is still unread resets the
    // connection, and the kernel then drops what it had not yet sent. A frame
    // being written is finished first; then the write side is shut (the
    // peer reads the end of the stream after our last frame), and what the
    // peer still sends is read and discarded until it closes its side, it has
    // neither taken nor sent a byte for `bounds.quiet_ms`, or
    // `bounds.total_ms` have passed; then shut(). Writers from then on get
    // EPIPE and leave the line as it is. A line that is already shut or
    // broken is only shut. Blocks within the bounds: never call it with the
    // GIL held or on a thread that must not wait.
    struct FinishBounds {
        int64_t quiet_ms;
        int64_t total_ms;
    };
    void finish(FinishBounds bounds);
    // The errno of the write that failed the connection, or 0.
    int send_failure() const;
    // The descriptor, or -1 once closed.
    int fileno() const;
    // The local or the remote address; 0 or the errno.
    int address(bool peer, sockaddr_in& out);

private:
    explicit TcpConnection(int fd) : fd_(fd) {}
    int acquire();  // the descriptor for one call, or -1 once shut
    void release();
    Readiness wait(short events, int64_t deadline_ms, const StopSignal* stop);
    // 0 once this thread may write, ENOTCONN when the hold outlasts the deadline.
    int wait_for_opener(int64_t deadline_ms);
    // The opener's first frame went out (or failed): the hold ends.
    void opened_by_this_thread();

    // The finishing line's last bytes are read and dropped, within the bounds.
    static void discard_until_closed(int fd, FinishBounds bounds);

    mutable std::mutex state_mutex_;  // fd_, users_, shut_, write_shut_, send_failure_, opener_
    std::condition_variable opened_;  // the hold ended or the line was shut
    int fd_;
    int users_ = 0;
    bool shut_ = false;
    bool write_shut_ = false;  // finishing: no frame may follow the end of the stream
    int send_failure_ = 0;
    std::thread::id opener_;  // while held: the only thread that may write
    std::mutex send_mutex_;   // one writer at a time
    std::atomic<int64_t> send_timeout_ms_{5000};
};

}  // namespace velmora
