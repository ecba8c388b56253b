#include "core/log_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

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

void append_hex_escape(std::string& out, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", value);
    out += buf;
}

}  // namespace

std::string local_timestamp(system_clock::time_point when) {
    SecondStamp seconds;
    std::string out;
    append_stamp(out, seconds, when);
    return out;
}

void append_escaped(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = (unsigned char)text[i];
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
                    append_hex_escape(out, b);
            }
        } else if (b == 0xc2 && i + 1 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
                   (unsigned char)text[i + 1] <= 0x9f) {
            append_hex_escape(out, (unsigned char)text[++i]);  // C1 control, U+0080..U+009F
        } else if (b == 0xe2 && i + 2 < text.size() && (unsigned char)text[i + 1] == 0x80 &&
                   ((unsigned char)text[i + 2] == 0xa8 || (unsigned char)text[i + 2] == 0xa9)) {
            out += (unsigned char)text[i + 2] == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += (char)b;
        }
    }
}

LogWriter::LogWriter(const std::string& folder, const std::string& file) {
    std::filesystem::path dir(folder);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw LogOpenError(ec, folder);
    path_ = (dir / file).string();
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) throw LogOpenError(std::error_code(errno, std::generic_category()), path_);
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

void LogWriter::log(std::string text) {
    Entry entry{system_clock::now(), std::move(text)};
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        queue_.push_back(std::move(entry));
    }
    wake_.notify_one();
}

bool LogWriter::closed() {
    std::lock_guard lock(mutex_);
    return closing_;
}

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
    std::string bytes;
    std::deque<Entry> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        batch.swap(queue_);
        bool last = closing_;  // nothing is queued after closing_ is set
        lock.unlock();

        bytes.clear();
        for (const Entry& e : batch) {
            append_stamp(bytes, seconds, e.when);
            bytes += ' ';
            append_escaped(bytes, e.text);
            bytes += '\n';
        }
        batch.clear();
        write_all(bytes);

        if (last) return;
        lock.lock();
    }
}

// One write per batch: O_APPEND keeps a batch whole even when another log
// appends to the same file.
void LogWriter::write_all(const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a log never fails its caller; the batch is lost
        }
        p += n;
        left -= (size_t)n;
    }
}

}  // namespace velmora
