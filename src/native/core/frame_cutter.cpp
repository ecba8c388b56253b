/*
 * Hands out room at the buffer's tail and cuts whole frames from its front; a reader calls
 * reserve, fills the room, commits, then calls next until it returns nothing.
 */
#include "core/frame_cutter.hpp"

#include <cstring>

namespace velmora {

std::span<char> FrameCutter::reserve(std::size_t size) {
    if (begin_ == end_) {
        begin_ = end_ = 0;
    } else if (begin_ > 0 && buffer_.size() - end_ < size) {
        // memmove, since the two ranges may overlap.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() - end_ < size) buffer_.resize(end_ + size);
    return {buffer_.data() + end_, size};
}

std::optional<std::string_view> FrameCutter::next() {
    std::size_t available = end_ - begin_;
    // Below 51 bytes the length field may not have arrived yet.
    if (available < frame::kHeaderLength + frame::kEndLength) return std::nullopt;
    const char* start = buffer_.data() + begin_;
    std::size_t length =
        frame::frame_length({reinterpret_cast<const unsigned char*>(start), frame::kHeaderLength});
    if (available < length) return std::nullopt;
    begin_ += length;
    return std::string_view(start, length);
}

}  // namespace velmora
