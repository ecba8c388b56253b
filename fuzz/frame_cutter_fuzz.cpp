// The frame cutter over any byte stream, arriving in pieces of any size: the
// frames it cuts are the stream's own bytes, back to back from its start, each
// as long as its header says, and what it keeps pending is the rest.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/frame_cutter.hpp"
#include "fuzz_check.hpp"

using velmora::FrameCutter;
namespace frame = velmora::frame;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses how the stream is split into reads.
    uint32_t split_state = data[0] * 2654435761u + 1;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    FrameCutter cutter;
    size_t fed = 0, cut = 0;
    while (fed < stream.size()) {
        split_state = split_state * 1103515245u + 12345u;
        size_t piece = std::min<size_t>(stream.size() - fed, 1 + (split_state >> 16) % 300);
        auto room = cutter.reserve(piece);
        FUZZ_CHECK(room.size() >= piece);
        std::memcpy(room.data(), stream.data() + fed, piece);
        cutter.commit(piece);
        fed += piece;
        while (auto f = cutter.next()) {
            FUZZ_CHECK(f->size() >= frame::kHeaderLength + frame::kEndLength);
            FUZZ_CHECK(f->size() == frame::frame_length({reinterpret_cast<const unsigned char*>(f->data()),
                                                         frame::kHeaderLength}));
            FUZZ_CHECK(*f == stream.substr(cut, f->size()));
            cut += f->size();
        }
        FUZZ_CHECK(cut + cutter.pending() == fed);
    }
    return 0;
}
