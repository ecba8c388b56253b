#include "core/log_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "core/thread_signals.hpp"

namespace velmora {

namespace {

using std::chrono::system_clock;

// The date and time to the second; the writer formats it once per second.
class SecondStamp {
public:
    std::string_view at(std::time_t second) {
        if (second != second_ || text_.empty()) {
            std::tm local{};
            localtime_r(&second, &local);
            char buf[32];
            size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
            text_.assign(buf, n);
            second_ = second;
        }
        return text_;
    }

private:
    std::time_t second_ = 0;
    std::string text_;
};

void append_stamp(std::string& out, SecondStamp& seconds, system_clock::time_point when) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    auto second = (std::time_t)(millis / 1000);
    int ms = (int)(millis % 1000);
    if (ms < 0) {  // before the epoch: floor, not truncate toward zero
        --second;
        ms += 1000;
    }
    out += seconds.at(second);
    char frac[5] = {'.', char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10), 0};
    out += frac;
}

// Bytes that may start a control character: C0, DEL, and the first bytes of
// the C1 controls (0xc2) and of the line and paragraph separators (0xe2).
// Every other byte is copied as it is.
constexpr auto kMayEscape = [] {
    std::array<bool, 256> may{};
    for (int b = 0; b < 0x20; ++b) may[b] = true;
    may[0x7f] = may[0xc2] = may[0xe2] = true;
    return may;
}();

size_t plain_run_end(std::string_view text, size_t i) {
    while (i < text.size() && !kMayEscape[(unsigned char)text[i]]) ++i;
    return i;
}

bool is_continuation(unsigned char b) { return (b & 0xc0) == 0x80; }

// How many bytes the character starting with `lead` claims, continuation
// bytes permitting. A byte that starts no valid character stands alone.
size_t claimed_length(unsigned char lead) {
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// Where the character holding `text[at]` starts, `from` being the start of one.
size_t character_start(std::string_view text, size_t from, size_t at) {
    for (size_t k = at; k > from && at - k < 3 && is_continuation((unsigned char)text[k]); --k) {
        unsigned char lead = (unsigned char)text[k - 1];
        if (!is_continuation(lead)) return lead >= 0xc0 && k - 1 + claimed_length(lead) > at ? k - 1 : at;
    }
    return at;
}

void append_hex_escape(std::string& out, unsigned char value) {
    constexpr char kDigits[] = "0123456789abcdef";
    const char escape[] = {'\\', 'x', kDigits[value >> 4], kDigits[value & 0xf]};
    out.append(escape, sizeof escape);
}

// Appends the character at `text[i]`, escaped when it is a control character;
// returns the index after it. Reads at most three bytes past `i`.
size_t append_character(std::string& out, std::string_view text, size_t i) {
    auto at = [&](size_t k) { return k < text.size() ? (unsigned char)text[k] : 0u; };
    unsigned b = at(i);
    if (b < 0x20 || b == 0x7f) {
        switch (b) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                append_hex_escape(out, (unsigned char)b);
        }
        return i + 1;
    }
    if (b == 0xc2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9f) {  // C1 control, U+0080..U+009F
        append_hex_escape(out, (unsigned char)at(i + 1));
        return i + 2;
    }
    if (b == 0xe2 && at(i + 1) == 0x80 && (at(i + 2) == 0xa8 || at(i + 2) == 0xa9)) {
        out += at(i + 2) == 0xa8 ? "\\u2028" : "\\u2029";
        return i + 3;
    }
    size_t length = claimed_length((unsigned char)b);
    size_t end = i + 1;
    while (end < i + length && end < text.size() && is_continuation(at(end))) ++end;
    out.append(text.substr(i, end - i));
    return end;
}

// Escaping reads at most this many bytes past the last one it takes (the rest
// of a character), so a cut at n bytes reads no more than n + this of a text.
constexpr size_t kCutLookAhead = 3;

}  // namespace

std::string cut_marker(size_t bytes_left_out) {
    return "\u2026 [" + std::to_string(bytes_left_out) + " bytes left out]";
}

namespace {

// How a line waits in the queue: its stamp, the size of its text and how much
// of it was kept, then what was kept.
struct QueuedHead {
    system_clock::rep when;
    size_t size;
    size_t kept;
};

// The stamp, the text cut at `line_bytes` and the line end; `head.kept` bytes
// of the text are in `kept`.
void append_line(std::string& out, SecondStamp& seconds, const QueuedHead& head, std::string_view kept,
                 size_t line_bytes) {
    append_stamp(out, seconds, system_clock::time_point(system_clock::duration(head.when)));
    out += ' ';
    size_t taken = append_escaped(out, kept, line_bytes);
    if (taken < head.size) out += cut_marker(head.size - taken);
    out += '\n';
}

// A line of its own saying how many lines were refused, stamped when the
// first of them came.
void append_left_out(std::string& out, SecondStamp& seconds, system_clock::rep when, size_t lines) {
    append_stamp(out, seconds, system_clock::time_point(system_clock::duration(when)));
    out += " \u2026 [";
    out += std::to_string(lines);
    out += lines == 1 ? " line left out]\n" : " lines left out]\n";
}

// Once a batch is this small again, the burst has passed and larger buffers
// are given back; while it lasts they are kept, so that a flood runs in the
// same memory instead of allocating and freeing a large buffer per batch.
constexpr size_t kKeptCapacity = size_t(1) << 20;

// The writer writes what it has formatted once it holds this much, so that
// formatting a large batch takes little more memory than the batch.
constexpr size_t kWriteChunk = size_t(256) << 10;

}  // namespace

std::string local_timestamp(system_clock::time_point when) {
    SecondStamp seconds;
    std::string out;
    append_stamp(out, seconds, when);
    return out;
}

size_t append_escaped(std::string& out, std::string_view text, size_t limit) {
    const size_t start = out.size();
    if (text.size() <= limit) out.reserve(start + text.size());
    size_t i = 0;
    for (;;) {
        size_t room = limit - (out.size() - start);
        size_t run_end = plain_run_end(text, i);
        if (run_end - i > room) {
            size_t cut = character_start(text, i, i + room);
            out.append(text.data() + i, cut - i);
            return cut;
        }
        out.append(text.data() + i, run_end - i);
        i = run_end;
        if (i == text.size()) return i;
        size_t before = out.size();
        size_t next = append_character(out, text, i);
        if (out.size() - start > limit) {
            out.resize(before);
            return i;
        }
        i = next;
    }
}

LogWriter::LogWriter(const std::string& folder, const std::string& file, LogBounds bounds, LogPace pace)
    : bounds_(bounds),
      kept_bytes_(bounds.line_bytes + std::min(kCutLookAhead, std::string_view::npos - bounds.line_bytes)),
      pace_(pace) {
    std::filesystem::path dir(folder);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw LogOpenError(ec, folder);
    path_ = (dir / file).string();
    if (!open_file(0)) throw LogOpenError(std::error_code(errno, std::generic_category()), path_);
    try {
        writer_ = std::thread([this] {
            block_async_signals();
            run();
        });
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

LogWriter::~LogWriter() { close(); }

void LogWriter::log(std::string_view text) {
    std::string_view kept = text.substr(0, kept_bytes_);
    QueuedHead head{system_clock::now().time_since_epoch().count(), text.size(), kept.size()};
    bool wake;
    {
        std::lock_guard lock(mutex_);
        if (closing_.load(std::memory_order_relaxed)) return;
        size_t before = queued_.size();
        // Once a line is refused, so is every line until the writer takes
        // the queue: what is written keeps its order.
        if (left_out_ > 0 || before + sizeof head + kept.size() > bounds_.queued_bytes) {
            if (left_out_++ == 0) first_left_out_ = head.when;
        } else {
            queued_.append(reinterpret_cast<const char*>(&head), sizeof head);
            queued_.append(kept);
        }
        wake = asleep_ || (before < pace_.high_water && queued_.size() >= pace_.high_water);
        asleep_ = false;
    }
    if (wake) wake_.notify_one();
}

bool LogWriter::closed() { return closing_.load(std::memory_order_relaxed); }

void LogWriter::close() {
    std::lock_guard closer(close_mutex_);
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable()) writer_.join();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void LogWriter::run() {
    SecondStamp seconds;
    std::string batch, bytes;
    auto quiet = std::chrono::milliseconds(0);
    auto next_poll = pace_.poll;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queued_.empty() && left_out_ == 0 && !closing_) {
            if (quiet < pace_.quiet) {
                wake_.wait_for(lock, next_poll);
                quiet += next_poll;
                next_poll = std::max(pace_.poll, std::min(next_poll * 2, pace_.slowest_poll));
            } else {
                asleep_ = true;
                wake_.wait(lock, [this] { return !asleep_ || closing_; });
                asleep_ = false;
            }
            continue;
        }
        quiet = {};
        next_poll = pace_.poll;
        batch.swap(queued_);
        size_t left_out = std::exchange(left_out_, 0);
        auto left_out_when = first_left_out_;
        bool last = closing_;  // nothing is queued after closing_ is set
        lock.unlock();

        bytes.clear();
        for (std::string_view rest = batch; !rest.empty();) {
            QueuedHead head;
            std::memcpy(&head, rest.data(), sizeof head);
            std::string_view kept = rest.substr(sizeof head, head.kept);
            rest.remove_prefix(sizeof head + head.kept);
            size_t line_start = bytes.size();
            append_line(bytes, seconds, head, kept, bounds_.line_bytes);
            place_line(bytes, line_start);
        }
        if (left_out > 0) {  // they came after every line of the batch
            size_t line_start = bytes.size();
            append_left_out(bytes, seconds, left_out_when, left_out);
            place_line(bytes, line_start);
        }
        write_all(bytes);
        if (batch.size() < kKeptCapacity)
            for (std::string* buffer : {&batch, &bytes})
                if (buffer->capacity() > kKeptCapacity) std::string().swap(*buffer);
        batch.clear();

        if (last) return;
        lock.lock();
    }
}

void LogWriter::place_line(std::string& bytes, size_t line_start) {
    if (size_ + bytes.size() > bounds_.file_bytes && size_ + line_start > 0) {
        // This line starts the next file.
        write_all(std::string_view(bytes).substr(0, line_start));
        roll_over();
        bytes.erase(0, line_start);
    }
    if (bytes.size() >= kWriteChunk) {
        write_all(bytes);
        bytes.clear();
    }
}

// Whole lines, in one write as a rule: O_APPEND keeps them whole even when
// another log appends to the same file. A log never fails its caller: what
// the file does not take is lost, and the next write starts a line of its own.
void LogWriter::write_all(std::string_view bytes) {
    if (bytes.empty() || (fd_ < 0 && !open_file(0)))
        return;  // after a failed roll-over, each write tries again
    if (cut_short_) {
        if (write_some("\n") == 0) return;
        cut_short_ = false;
    }
    size_t written = write_some(bytes);
    cut_short_ = written < bytes.size() && written > 0 && bytes[written - 1] != '\n';
}

size_t LogWriter::write_some(std::string_view bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    size_ += written;
    return written;
}

bool LogWriter::open_file(int flags) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | flags, 0644);
    if (fd_ < 0) return false;
    struct stat st;
    size_ = ::fstat(fd_, &st) == 0 ? size_t(st.st_size) : 0;
    cut_short_ = false;
    return true;
}

void LogWriter::roll_over() {
    if (fd_ >= 0) ::close(fd_);
    size_ = 0;
    // When the file cannot be moved aside it starts again empty: the bound
    // holds either way. When it cannot be opened (its folder removed), the
    // next write tries again.
    bool moved = ::rename(path_.c_str(), (path_ + ".1").c_str()) == 0;
    open_file(moved ? 0 : O_TRUNC);
}

}  // namespace velmora
