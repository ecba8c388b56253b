#include "core/transform.hpp"

#include <vector>

#include "check.hpp"

using velmora::rotate_body_left;
using velmora::rotate_body_right;

int main() {
    // Header of 2, body 0x81 0x01 0xFF 0x40, end byte 0x0A.
    std::vector<unsigned char> frame{0xAA, 0xBB, 0x81, 0x01, 0xFF, 0x40, 0x0A};
    const auto plain = frame;
    rotate_body_left(frame, 2);
    CHECK((frame == std::vector<unsigned char>{0xAA, 0xBB, 0x03, 0x02, 0xFF, 0x80, 0x0A}));
    rotate_body_right(frame, 2);
    CHECK(frame == plain);

    // Every byte value survives the round trip; the header and the end byte stay.
    std::vector<unsigned char> all(50, 0x20);
    for (int b = 0; b < 256; ++b) all.push_back((unsigned char)b);
    all.push_back(0x0A);
    auto copy = all;
    rotate_body_left(copy, 50);
    CHECK(std::equal(all.begin(), all.begin() + 50, copy.begin()));
    CHECK(copy.back() == 0x0A);
    rotate_body_right(copy, 50);
    CHECK(copy == all);

    // Frames without a body, or shorter than their header, are left alone.
    std::vector<unsigned char> bare(51, 0x81), short_frame(10, 0x81);
    rotate_body_left(bare, 50);
    rotate_body_left(short_frame, 50);
    CHECK(bare == std::vector<unsigned char>(51, 0x81));
    CHECK(short_frame == std::vector<unsigned char>(10, 0x81));
    return CHECK_RESULT();
}
