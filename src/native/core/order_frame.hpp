// Received order-service frames: the header fields the order clients read
// and the body split into its fields. Views into the caller's bytes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

struct ServiceFrameView {
    std::string_view seq;          // 10 bytes, as received (blank-padded)
    std::string_view function;     // 3 bytes
    std::string_view return_code;  // 7 bytes
    char encode;                   // '1': the body went through the sender's transform
    std::string_view body;         // between the header and the end byte
};

// The header fields and body of a whole frame (header, body, end byte);
// nothing when the frame is shorter than its header and end byte.
std::optional<ServiceFrameView> view_service_frame(std::string_view frame);

// `body` split at every 0x01 into `out` (cleared first); a body ending with
// the separator yields an empty last field, an empty body one empty field.
void split_body_fields(std::string_view body, std::vector<std::string_view>& out);

}  // namespace velmora
