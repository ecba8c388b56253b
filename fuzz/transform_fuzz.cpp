// The frame transform over any frame and header length: rotating right undoes
// rotating left, and the header and the end byte are never touched.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/transform.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t header_length = data[0] % 64;
    std::vector<unsigned char> frame(data + 1, data + size);
    const std::vector<unsigned char> original = frame;

    velmora::rotate_body_left(frame, header_length);
    FUZZ_CHECK(frame.size() == original.size());
    size_t kept = std::min(header_length, frame.size());
    FUZZ_CHECK(std::equal(frame.begin(), frame.begin() + kept, original.begin()));
    if (!frame.empty()) FUZZ_CHECK(frame.back() == original.back());
    for (size_t i = header_length; i + 1 < frame.size(); ++i)
        FUZZ_CHECK(frame[i] == static_cast<unsigned char>(original[i] << 1 | original[i] >> 7));

    velmora::rotate_body_right(frame, header_length);
    FUZZ_CHECK(frame == original);
    return 0;
}
