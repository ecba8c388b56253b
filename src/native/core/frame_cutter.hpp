// Cuts a TCP byte stream into frames by the frame rule of core/frame.hpp;
// the end byte may have any value.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/frame.hpp"

namespace velmora {

// A receive buffer with a read offset: bytes are read straight into its
// tail and frames are cut from its front without copying. Consumed bytes
// are reclaimed by one move of the unconsumed tail before the next read, so
// cutting stays linear however the stream is fragmented.
class FrameCutter {
public:
    // Room for at least `size` more bytes; valid until commit().
    std::span<char> reserve(std::size_t size);
    // Marks `size` bytes of the reserved room as received.
    void commit(std::size_t size) { end_ += size; }

    // The next whole frame, or nothing when the buffer holds less than one.
    // The view stays valid until the next reserve().
    std::optional<std::string_view> next();

    std::size_t pending() const { return end_ - begin_; }

private:
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // first byte not yet cut
    std::size_t end_ = 0;    // one past the last received byte
};

}  // namespace velmora
