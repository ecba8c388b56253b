#include "engine/order_book_frames.hpp"

#include <vector>

#include "core/frame.hpp"
#include "core/order_frame.hpp"
#include "py/arguments.hpp"
#include "py/errors.hpp"

namespace velmora::engine {

using py::bytes_argument;

namespace {

nb::object big5_text(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    return py::owned(ascii ? PyUnicode_DecodeLatin1(bytes.data(), Py_ssize_t(bytes.size()), "strict")
                           : PyUnicode_Decode(bytes.data(), Py_ssize_t(bytes.size()), "big5", "strict"));
}

}  // namespace

nb::list order_body_fields(nb::handle common, nb::bytes frame) {
    constexpr std::size_t header = velmora::frame::kHeaderLength;
    auto view = view_service_frame({frame.c_str(), frame.size()});
    if (!view) throw nb::value_error("an order-service frame holds at least its header and end byte");
    nb::object restored;
    std::string_view body = view->body;
    if (view->encode == '1') {
        restored = common.attr("bit_array_to_shift_right")(header, frame);
        std::string_view whole = bytes_argument(restored, "frame");
        if (whole.size() != frame.size())
            throw nb::value_error("the frame transform changed the frame's length");
        body = whole.substr(header, body.size());
    }
    std::vector<std::string_view> fields;
    split_body_fields(body, fields);
    nb::list out;
    for (std::string_view f : fields) out.append(big5_text(f));
    return out;
}

}  // namespace velmora::engine
