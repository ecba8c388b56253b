// A text log written by a thread of its own: callers stamp a line, append it
// to a bounded shared buffer and go on; the writer takes the buffer every few
// milliseconds while lines keep coming, escapes and appends its lines in one
// write.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace velmora {

// "YYYY-MM-DD HH:MM:SS.mmm" in local time, milliseconds truncated.
std::string local_timestamp(std::chrono::system_clock::time_point when);

// Appends `text` to `out` with every control character escaped (C0, DEL, C1
// and the Unicode line and paragraph separators), so that one text is one
// line for any line-oriented reader. Backslashes stay as they are: the log
// is read by people, and paths must stay legible. Appends at most `limit`
// bytes, never part of a character or an escape; returns how many bytes of
// `text` it took.
size_t append_escaped(std::string& out, std::string_view text, size_t limit = std::string_view::npos);

// "… [N bytes left out]": what follows the text of a line cut short.
std::string cut_marker(size_t bytes_left_out);

// What keeps a log from filling the disk.
struct LogBounds {
    // Past this size the file rolls over to `name.1`, replacing the one before.
    size_t file_bytes = size_t(256) << 20;
    // Of one line's escaped text; the rest is left out, and the line says how much.
    size_t line_bytes = size_t(64) << 10;
    // Of the lines waiting for the writer. Past it lines are left out until the
    // writer takes what waits, and the next line written says how many.
    size_t queued_bytes = size_t(16) << 20;
};

// When the writer looks for lines. It polls while lines keep coming, and
// callers never wake it while it polls: a wake would cost a caller more than
// the rest of its call. Each empty poll doubles the next one's wait, up to
// `slowest_poll`. After a quiet spell it sleeps until a caller wakes it (the
// first line after it pays for the wake), to close, or when much is waiting,
// so an idle process is not woken at all.
struct LogPace {
    // How long a line may wait in memory while lines keep coming.
    std::chrono::milliseconds poll{2};
    // The longest a line waits in memory once lines stop coming: what a
    // process killed meanwhile loses. Half of what a line may take to reach
    // the file; the rest is left to a busy machine's scheduling.
    std::chrono::milliseconds slowest_poll{10};
    // Without lines for this long, the writer sleeps until the next one.
    std::chrono::milliseconds quiet{1000};
    // Waiting bytes past which the caller wakes the writer at once.
    size_t high_water = size_t(256) << 10;
};

// The folder could not be created or the file not opened; `path` names which.
struct LogOpenError : std::system_error {
    LogOpenError(std::error_code code, const std::string& path) : std::system_error(code, path), path(path) {}
    std::string path;
};

class LogWriter {
public:
    // Creates `folder` (and its parents) when missing and opens `folder/file`
    // for appending. Throws LogOpenError when either fails.
    LogWriter(const std::string& folder, const std::string& file, LogBounds bounds = {}, LogPace pace = {});
    ~LogWriter();  // closes

    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues one line stamped with the current time, keeping of a long text
    // only what its cut needs; does nothing once closed. Never blocks on the
    // file. Thread-safe, touches no Python object.
    void log(std::string_view text);

    // Writes every queued line, stops the writer and closes the file. Safe to
    // call again and from several threads; blocks (without Python) until done.
    void close();

    bool closed();
    const std::string& path() const { return path_; }

private:
    void run();  // the writer thread
    // After a line was appended to `bytes` at `line_start`: rolls the file over
    // before the line when it would pass the bound, and writes a full buffer.
    void place_line(std::string& bytes, size_t line_start);
    void write_all(std::string_view bytes);
    size_t write_some(std::string_view bytes);  // how many bytes the file took
    bool open_file(int flags);
    // Moves the file to `name.1` and starts it again.
    void roll_over();

    std::string path_;
    LogBounds bounds_;
    size_t kept_bytes_;  // of a line's text, what its cut may read
    LogPace pace_;
    int fd_ = -1;             // -1 while the file could not be opened again
    size_t size_ = 0;         // of the file as this writer has made it
    bool cut_short_ = false;  // a failed write left the file's last line unended

    std::mutex mutex_;  // guards queued_, left_out_, first_left_out_, closing_ and asleep_
    std::condition_variable wake_;
    std::string queued_;                                 // each line's stamp, sizes and text, back to back
    size_t left_out_ = 0;                                // lines refused since the writer last took queued_
    std::chrono::system_clock::rep first_left_out_ = 0;  // when the first of them came
    std::atomic<bool> closing_ = false;                  // set under mutex_, read without it by closed()
    bool asleep_ = false;                                // the writer waits for a caller's wake

    std::mutex close_mutex_;  // one closer joins, the others wait for it
    std::thread writer_;
};

}  // namespace velmora
