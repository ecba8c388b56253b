// Frame cutting over a fragmented stream.
#include "core/frame_cutter.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "check.hpp"

using velmora::FrameCutter;

namespace {

// Lays out a 50-byte header whose last two bytes hold the body length, high byte first, then the
// body and one end byte. A 5-byte body gives 56 bytes in all; 65535 is the longest body the two
// length bytes can express.
std::string frame(char head, const std::string& body, char end = '\n') {
    std::string f(50, ' ');
    f[0] = head;
    f[48] = char(body.size() >> 8);
    f[49] = char(body.size() & 0xFF);
    return f + body + end;
}

// Acts as a socket read would: room is reserved first, filled, and then committed with the number
// of bytes written.
void feed(FrameCutter& cutter, const std::string& bytes) {
    auto room = cutter.reserve(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    cutter.commit(bytes.size());
}

// Each frame is copied into its own string, so the results do not depend on the cutter's buffer
// after later feeds.
std::vector<std::string> cut_all(FrameCutter& cutter) {
    std::vector<std::string> out;
    while (auto f = cutter.next()) out.emplace_back(*f);
    return out;
}

void cuts_whole_frames_in_any_split() {
    const std::string stream =
        frame('1', "first") + frame('2', "") + frame('3', std::string(65535, 'x'), '\xff');
    // Single bytes split every field, 50 ends the first read exactly after a header, 51 is the
    // size of an empty frame, and the last step delivers the whole stream at once.
    for (size_t step : {size_t(1), size_t(7), size_t(50), size_t(51), size_t(4096), stream.size()}) {
        FrameCutter cutter;
        std::vector<std::string> got;
        for (size_t at = 0; at < stream.size(); at += step) {
            feed(cutter, stream.substr(at, step));
            for (auto& f : cut_all(cutter)) got.push_back(f);
        }
        CHECK(got.size() == 3);
        // The size is tested again because a failed CHECK only records the failure and goes on,
        // and indexing a shorter vector would be out of bounds.
        CHECK(got.size() == 3 && got[0] == frame('1', "first") && got[1] == frame('2', "") &&
              got[2].size() == 51 + 65535 && got[2].back() == '\xff');
        CHECK(cutter.pending() == 0);
    }
}

void waits_for_the_end_byte_and_the_announced_length() {
    FrameCutter cutter;
    std::string empty = frame('1', "");
    feed(cutter, empty.substr(0, 50));  // a header alone is not a frame
    CHECK(!cutter.next());
    feed(cutter, empty.substr(50));
    auto f = cutter.next();
    CHECK(f && *f == empty);
    std::string lying = frame('2', "ab");
    // The frame is now due to be 50 + 10 + 1 = 61 bytes but only 53 are fed. The 8 bytes that
    // follow complete it, its old newline counting as body and "8" standing as the end byte, so
    // the length alone decides the cut.
    lying[49] = 10;  // announces 10 body bytes, holds 2 and an end byte
    feed(cutter, lying);
    CHECK(!cutter.next() && cutter.pending() == lying.size());
    feed(cutter, "12345678");
    f = cutter.next();
    CHECK(f && f->size() == 61 && *f == lying + "12345678");
}

void many_split_frames_leave_nothing_behind() {
    // Each 58-byte frame is split inside its header, so every round leaves the cutter holding a
    // partial frame before completing it.
    FrameCutter cutter;
    std::string f = frame('1', "payload");
    size_t frames = 0;
    for (int i = 0; i < 20000; ++i) {
        feed(cutter, f.substr(0, 20));
        feed(cutter, f.substr(20));
        frames += cut_all(cutter).size();
    }
    CHECK(frames == 20000);
    CHECK(cutter.pending() == 0);
}

}  // namespace

int main() {
    cuts_whole_frames_in_any_split();
    waits_for_the_end_byte_and_the_announced_length();
    many_split_frames_leave_nothing_behind();
    return CHECK_RESULT();
}
