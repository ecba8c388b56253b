#include "core/log_writer.hpp"

#include <unistd.h>

#include <chrono>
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

void test_escaping() {
    CHECK(escaped("plain 文字 \\path") == "plain 文字 \\path");
    CHECK(escaped("a\r\nb\tc") == "a\\r\\nb\\tc");
    CHECK(escaped(std::string_view("\0\x1b\x7f", 3)) == "\\x00\\x1b\\x7f");
    CHECK(escaped("x\u0085y\u2028z\u2029") == "x\\x85y\\u2028z\\u2029");
    CHECK(escaped("\u00a0\u2027") == "\u00a0\u2027");  // neighbours are ordinary text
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

}  // namespace

int main() {
    fs::path root = fs::temp_directory_path() / ("log_writer_test_" + std::to_string(::getpid()));
    fs::remove_all(root);
    test_escaping();
    test_timestamp();
    test_lines_whole_across_threads(root);
    test_appends_and_reports_failures(root);
    fs::remove_all(root);
    return CHECK_RESULT();
}
