// The reader of received order-service frames over any frame: the header
// fields and body are views into the frame where the layout puts them, and
// the body's fields joined again by the separator give the body, whether or
// not the body first goes through the inverse transform its header asks for.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame.hpp"
#include "core/order_frame.hpp"
#include "core/transform.hpp"
#include "fuzz_check.hpp"

namespace frame = velmora::frame;

namespace {

void check_fields(std::string_view body) {
    static std::vector<std::string_view> fields;
    fields.push_back("left from an earlier call");
    velmora::split_body_fields(body, fields);
    FUZZ_CHECK(!fields.empty());
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(fields[i].find(frame::kSeparator) == std::string_view::npos);
        FUZZ_CHECK(fields[i].empty() || (fields[i].data() >= body.data() &&
                                         fields[i].data() + fields[i].size() <= body.data() + body.size()));
        if (i) joined += frame::kSeparator;
        joined += fields[i];
    }
    FUZZ_CHECK(joined == body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto view = velmora::view_service_frame(bytes);
    FUZZ_CHECK(view.has_value() == (size >= frame::kHeaderLength + frame::kEndLength));
    if (!view) return 0;
    std::string_view whole(bytes);
    FUZZ_CHECK(view->seq == whole.substr(10, 10) && view->function == whole.substr(20, 3));
    FUZZ_CHECK(view->return_code == whole.substr(26, 7) && view->encode == bytes[33]);
    FUZZ_CHECK(view->body ==
               whole.substr(frame::kHeaderLength, size - frame::kHeaderLength - frame::kEndLength));
    check_fields(view->body);
    if (view->encode == '1') {
        velmora::rotate_body_right({reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()},
                                   frame::kHeaderLength);
        auto restored = velmora::view_service_frame(bytes);
        FUZZ_CHECK(restored && restored->body.size() == view->body.size());
        check_fields(restored->body);
    }
    return 0;
}
