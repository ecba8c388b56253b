/*
 * Cuts a frame at fixed header offsets and its body at separators without copying, so the views
 * last only as long as the caller's buffer.
 */
#include "core/order_frame.hpp"

#include "core/frame.hpp"

namespace velmora {

std::optional<ServiceFrameView> view_service_frame(std::string_view frame) {
    // Without this check the unsigned subtraction for the body length could wrap.
    if (frame.size() < frame::kHeaderLength + frame::kEndLength) return std::nullopt;
    // Header layout: head 1, time 9, seq 10, function 3, system 3, return code 7,
    // encode 1, data 14, length 2.
    return ServiceFrameView{
        frame.substr(10, 10), frame.substr(20, 3), frame.substr(26, 7), frame[33],
        frame.substr(frame::kHeaderLength, frame.size() - frame::kHeaderLength - frame::kEndLength)};
}

void split_body_fields(std::string_view body, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != frame::kSeparator) continue;
        out.push_back(body.substr(start, i - start));
        start = i + 1;
    }
    // After a final separator, start equals body.size(), which substr accepts, giving an empty
    // view.
    out.push_back(body.substr(start));
}

}  // namespace velmora
