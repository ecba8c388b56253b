#include "core/log_writer.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "check.hpp"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::string escaped(std::string_view text) {
    std::string out;
    append_escaped(out, text);
    return out;
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool is_stamped(const std::string& line) {
    // YYYY-MM-DD HH:MM:SS.mmm and a blank
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

std::vector<std::string> texts_of(const std::string& path) {
    std::vector<std::string> texts;
    for (const auto& line : lines_of(path)) texts.push_back(is_stamped(line) ? line.substr(24) : "?");
    return texts;
}

// Polls until the file holds `texts`; a generous bound, never a timing claim.
bool written_soon(const std::string& path, const std::vector<std::string>& texts) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (texts_of(path) != texts) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void test_escaping() {
    CHECK(escaped("plain 文字 \\path") == "plain 文字 \\path");
    CHECK(escaped("a\r\nb\tc") == "a\\r\\nb\\tc");
    CHECK(escaped(std::string_view("\0\x1b\x7f", 3)) == "\\x00\\x1b\\x7f");
    CHECK(escaped("x\u0085y\u2028z\u2029") == "x\\x85y\\u2028z\\u2029");
    CHECK(escaped("\u00a0\u2027") == "\u00a0\u2027");  // neighbours are ordinary text
}

void test_escaping_within_a_limit() {
    struct Case {
        std::string_view text;
        size_t limit;
        std::string_view out;
        size_t taken;
    };
    const Case cases[] = {
        {"abcdef", 6, "abcdef", 6},
        {"abcdef", 4, "abcd", 4},
        {"ab\ncd", 3, "ab", 2},  // never half an escape
        {"ab\ncd", 4, "ab\\n", 3},
        {"a文字", 3, "a", 1},  // never half a character
        {"a文字", 4, "a文", 4},
        {"x\u2028y", 6, "x", 1},
        {"\xff\x80z", 2, "\xff\x80", 2},  // bytes that are no character go one by one
        {"abc", 0, "", 0},
    };
    for (const Case& c : cases) {
        std::string out = "kept ";
        size_t taken = append_escaped(out, c.text, c.limit);
        CHECK(out == "kept " + std::string(c.out));
        CHECK(taken == c.taken);
    }
}

// The text cut into characters as the escaping steps through it: a lead byte
// takes the continuation bytes it claims, any other byte stands alone.
std::vector<std::string_view> characters_of(std::string_view text) {
    std::vector<std::string_view> characters;
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = (unsigned char)text[i];
        size_t claimed = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1, end = i + 1;
        while (end < i + claimed && end < text.size() && ((unsigned char)text[end] & 0xc0) == 0x80) ++end;
        characters.push_back(text.substr(i, end - i));
        i = end;
    }
    return characters;
}

// Every text of up to four pieces, mixing plain runs, escapes, whole and
// broken characters, cut at every limit: the result is the longest run of
// whole characters whose escapes fit, each escaped as it would be alone.
void test_escaping_matches_character_by_character() {
    const std::string_view pieces[] = {"ab",     "\n",       "文",   "\u2028", "\u0085",
                                       "\u00a0", "\xe2\x80", "\xff", "\x80"};
    std::vector<std::string> texts, shorter = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const auto& text : shorter)
            for (auto piece : pieces) longer.push_back(text + std::string(piece));
        texts.insert(texts.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    int mismatches = 0;
    for (const std::string& text : texts) {
        std::string whole;
        auto characters = characters_of(text);
        for (auto character : characters) whole += escaped(character);
        for (size_t limit = 0; limit <= whole.size(); ++limit) {
            std::string expected;
            size_t expected_taken = 0;
            for (auto character : characters) {
                std::string one = escaped(character);
                if (expected.size() + one.size() > limit) break;
                expected += one;
                expected_taken += character.size();
            }
            std::string out;
            size_t taken = append_escaped(out, text, limit);
            mismatches += out != expected || taken != expected_taken;
        }
    }
    CHECK(mismatches == 0);
}

void test_timestamp() {
    using namespace std::chrono;
    auto stamp = local_timestamp(system_clock::time_point(milliseconds(1234567890123)));
    CHECK(stamp.size() == 23);
    CHECK(stamp.substr(19) == ".123");
    CHECK(is_stamped(stamp + " "));
}

void test_lines_whole_across_threads(const fs::path& root) {
    std::string folder = (root / "a" / "b").string();  // parents are created
    LogWriter writer(folder, "t.txt");
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                writer.log("thread " + std::to_string(t) + " line\n" + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    writer.close();
    writer.close();  // again: nothing happens
    writer.log("after close");

    auto lines = lines_of(writer.path());
    CHECK(lines.size() == size_t(kThreads * kLines));
    int next[kThreads] = {};
    for (const auto& line : lines) {
        CHECK(is_stamped(line));
        int t = line[31] - '0', i = std::atoi(line.c_str() + 39);  // "thread T line\\nI"
        CHECK(line.substr(24, 7) == "thread ");
        CHECK(t >= 0 && t < kThreads && next[t] == i);  // each thread's lines in order
        if (t >= 0 && t < kThreads) next[t] = i + 1;
    }
}

void test_appends_and_reports_failures(const fs::path& root) {
    std::string folder = root.string();
    {
        LogWriter(folder, "twice.txt").log("one");
    }  // the destructor flushes
    {
        LogWriter(folder, "twice.txt").log("two");
    }
    auto lines = lines_of(folder + "/twice.txt");
    CHECK(lines.size() == 2 && lines[0].substr(24) == "one" && lines[1].substr(24) == "two");

    std::ofstream(root / "file").put('x');
    bool failed = false;
    try {
        LogWriter((root / "file" / "sub").string(), "x.txt");  // a file stands where the folder goes
    } catch (const LogOpenError& e) {
        failed = e.path == (root / "file" / "sub").string();
    }
    CHECK(failed);
}

void test_long_line_is_cut_with_a_marker(const fs::path& root) {
    LogWriter writer(root.string(), "cut.txt", {.file_bytes = 1 << 20, .line_bytes = 10});
    writer.log("0123456789");
    writer.log("0123456789abcdefghij");
    writer.log("\n\n\n\n\n\n");        // escaped, twice as long
    writer.log("abcdefghi\u2028xyz");  // an escape and a character across the cut
    writer.log("abcdefghi文xyz");
    writer.close();
    CHECK(texts_of(writer.path()) == std::vector<std::string>({
                                         "0123456789",
                                         "0123456789\u2026 [10 bytes left out]",
                                         "\\n\\n\\n\\n\\n\u2026 [1 bytes left out]",
                                         "abcdefghi\u2026 [6 bytes left out]",
                                         "abcdefghi\u2026 [6 bytes left out]",
                                     }));
}

// A writer that looks for lines only when it closes.
constexpr LogPace kIdle = {
    .poll = std::chrono::hours(1), .quiet = std::chrono::hours(1), .high_water = size_t(-1)};

void test_what_waits_is_bounded(const fs::path& root) {
    // Room for three lines of 100 bytes: the fourth and every line after it
    // until the writer takes the queue (even one that would fit) are left out,
    // and a line says how many.
    auto text = [](int i) { return "line " + std::to_string(i) + std::string(94, '.'); };
    LogWriter writer(root.string(), "bounded.txt", {.line_bytes = 200, .queued_bytes = 400}, kIdle);
    for (int i = 0; i < 6; ++i) writer.log(i == 4 ? "a" : text(i));
    writer.close();
    CHECK(texts_of(writer.path()) ==
          std::vector<std::string>({text(0), text(1), text(2), "\u2026 [3 lines left out]"}));

    // A long line waits cut: only what its cut needs is kept.
    LogWriter cut(root.string(), "cut_early.txt", {.line_bytes = 10, .queued_bytes = 100}, kIdle);
    cut.log(std::string(1 << 20, 'x'));
    cut.close();
    CHECK(texts_of(cut.path()) == std::vector<std::string>({"xxxxxxxxxx\u2026 [1048566 bytes left out]"}));
}

// Threads logging into a small queue: every line is written whole or counted
// as left out, and each thread's written lines keep their order.
void test_flood_keeps_order_and_count(const fs::path& root) {
    LogWriter writer(root.string(), "flood.txt", {.queued_bytes = 2000});
    constexpr int kThreads = 4, kLines = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) writer.log(std::to_string(t) + " " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    writer.close();
    long written = 0, left_out = 0;
    int next[kThreads] = {};
    for (const auto& text : texts_of(writer.path())) {
        long count = 0;
        int t = -1, i = -1;
        if (std::sscanf(text.c_str(), "\u2026 [%ld line", &count) == 1) {
            left_out += count;
        } else if (std::sscanf(text.c_str(), "%d %d", &t, &i) == 2 && t >= 0 && t < kThreads &&
                   i >= next[t]) {
            next[t] = i + 1;
            ++written;
        } else {
            CHECK(!"a line out of order or unknown");
        }
    }
    CHECK(written + left_out == kThreads * kLines);
}

void test_lines_reach_the_file_while_open(const fs::path& root) {
    using std::chrono::milliseconds;
    // Polling, then asleep after a quiet spell: the next line wakes the writer.
    LogWriter writer(root.string(), "open.txt", {}, {.poll = milliseconds(1), .quiet = milliseconds(5)});
    writer.log("first");
    CHECK(written_soon(writer.path(), {"first"}));
    std::this_thread::sleep_for(milliseconds(50));
    writer.log("after a quiet spell");
    CHECK(written_soon(writer.path(), {"first", "after a quiet spell"}));

    // A writer that would not look again for an hour is woken by a full
    // queue: here one line fills it.
    const auto hour = std::chrono::hours(1);
    LogWriter slow(root.string(), "full.txt", {}, {.poll = hour, .quiet = hour, .high_water = 1});
    std::this_thread::sleep_for(milliseconds(50));  // the writer has started waiting
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) {
        texts.push_back("line " + std::to_string(i));
        slow.log(texts.back());
    }
    CHECK(written_soon(slow.path(), texts));

    LogWriter idle(root.string(), "closed.txt", {}, {.poll = hour, .quiet = hour});
    idle.log("only at close");
    idle.close();  // wakes it
    CHECK(texts_of(idle.path()) == std::vector<std::string>({"only at close"}));
}

void test_file_rolls_over_to_one_previous(const fs::path& root) {
    const size_t line = 24 + 8 + 1;  // stamp, "line NNN", end
    std::string folder = (root / "roll").string();
    fs::create_directories(folder);
    std::ofstream(folder + "/r.txt") << std::string(line * 2 - 1, 'x') << '\n';  // counts toward the bound
    LogWriter writer(folder, "r.txt", {.file_bytes = line * 3, .line_bytes = 100});
    for (int i = 0; i < 8; ++i) writer.log("line " + std::to_string(100 + i));
    writer.close();
    // Files of x x 100 | 101 102 103 | 104 105 106 | 107: only the last two are kept.
    CHECK(texts_of(folder + "/r.txt.1") == std::vector<std::string>({"line 104", "line 105", "line 106"}));
    CHECK(texts_of(folder + "/r.txt") == std::vector<std::string>({"line 107"}));

    // A line longer than the bound fills a file of its own.
    LogWriter big(folder, "big.txt", {.file_bytes = 10, .line_bytes = 100});
    for (int i = 0; i < 3; ++i) big.log("line " + std::to_string(200 + i));
    big.close();
    CHECK(texts_of(folder + "/big.txt.1") == std::vector<std::string>({"line 201"}));
    CHECK(texts_of(folder + "/big.txt") == std::vector<std::string>({"line 202"}));
}

// A file size limit stands in for a full disk: the write stops part way.
void test_line_after_a_failed_write_starts_a_line_of_its_own(const fs::path& root) {
    std::signal(SIGXFSZ, SIG_IGN);
    LogWriter writer(root.string(), "disk_full.txt");
    writer.log("before");
    CHECK(written_soon(writer.path(), {"before"}));
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    rlimit full = unlimited;
    full.rlim_cur = fs::file_size(writer.path()) + 10;
    ::setrlimit(RLIMIT_FSIZE, &full);
    writer.log("cut short by the full disk");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::file_size(writer.path()) < full.rlim_cur && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    writer.log("after");
    writer.close();
    CHECK(texts_of(writer.path()) ==
          std::vector<std::string>({"before", "?", "after"}));  // "?": half a stamp
}

// Whether this process holds a file open under `folder`.
bool holds_a_file_in(const fs::path& folder) {
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with(folder.string() + "/")) return true;
    }
    return false;
}

void test_roll_over_tried_again_when_the_folder_comes_back(const fs::path& root) {
    fs::path folder = root / "removed";
    LogWriter writer(folder.string(), "g.txt", {.file_bytes = 40, .line_bytes = 100});  // a line a file
    writer.log("line 400");
    CHECK(written_soon(writer.path(), {"line 400"}));
    fs::remove_all(folder);
    writer.log("line 401");  // its roll-over finds no folder: the line is lost
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (holds_a_file_in(folder) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    fs::create_directories(folder);
    writer.log("line 402");
    CHECK(written_soon(writer.path(), {"line 402"}));
    writer.close();
}

void test_file_that_cannot_move_aside_starts_again(const fs::path& root) {
    std::string folder = (root / "stuck").string();
    fs::create_directories(folder + "/s.txt.1/inside");  // a folder in the way of the roll-over
    LogWriter writer(folder, "s.txt", {.file_bytes = 40, .line_bytes = 100});
    for (int i = 0; i < 5; ++i) writer.log("line " + std::to_string(300 + i));
    writer.close();
    CHECK(texts_of(folder + "/s.txt") == std::vector<std::string>({"line 304"}));
    CHECK(fs::is_directory(folder + "/s.txt.1/inside"));
}

}  // namespace

int main() {
    fs::path root = fs::temp_directory_path() / ("log_writer_test_" + std::to_string(::getpid()));
    fs::remove_all(root);
    test_escaping();
    test_escaping_within_a_limit();
    test_escaping_matches_character_by_character();
    test_timestamp();
    test_lines_whole_across_threads(root);
    test_appends_and_reports_failures(root);
    test_long_line_is_cut_with_a_marker(root);
    test_what_waits_is_bounded(root);
    test_flood_keeps_order_and_count(root);
    test_line_after_a_failed_write_starts_a_line_of_its_own(root);
    test_roll_over_tried_again_when_the_folder_comes_back(root);
    test_file_rolls_over_to_one_previous(root);
    test_file_that_cannot_move_aside_starts_again(root);
    test_lines_reach_the_file_while_open(root);
    fs::remove_all(root);
    return CHECK_RESULT();
}
