/*
 * Turns a received order-service frame into a Python list with one text per body field.
 * order_body_fields cuts out the body and has it transformed back when the header says so;
 * order_body_texts then splits and decodes it. The split fields are views, so the bytes they point
 * into must outlive the decoding.
 */
#include "engine/order_book_frames.hpp"

#include <algorithm>
#include <string>

#include "core/big5.hpp"
#include "core/frame.hpp"
#include "core/order_frame.hpp"
#include "py/arguments.hpp"
#include "py/errors.hpp"

namespace velmora::engine {

using py::bytes_argument;

namespace {

// The error the strict "big5" codec gives for the byte at `at` of `body`.
[[noreturn]] void raise_unreadable(std::string_view body, std::size_t at) {
    const char* reason =
        at + 1 == body.size() ? "incomplete multibyte sequence" : "illegal multibyte sequence";
    nb::object error = py::owned(PyUnicodeDecodeError_Create("big5", body.data(), Py_ssize_t(body.size()),
                                                             Py_ssize_t(at), Py_ssize_t(at + 1), reason));
    py::raise(error);
}

}  // namespace

nb::list order_body_texts(std::string_view body, std::span<const std::size_t> free_text,
                          std::vector<UnreadField>& unread) {
    std::vector<std::string_view> fields;
    split_body_fields(body, fields);
    nb::list out;
    std::string utf8;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        Big5Unread left = code_page_big5_to_utf8(fields[i], utf8);
        if (left.count) {
            // The error offset counts from the start of the body, not of the field: a field
            // beginning at byte 6 with left.first 2 reports byte 8.
            if (std::find(free_text.begin(), free_text.end(), i) == free_text.end())
                raise_unreadable(body, std::size_t(fields[i].data() - body.data()) + left.first);
            // The entry keeps a view, not a copy, so the bytes behind `body` must outlive
            // `unread`.
            unread.push_back({i, fields[i]});
        }
        out.append(py::owned(PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict")));
    }
    return out;
}

nb::list order_body_fields(nb::handle common, nb::bytes frame) {
    constexpr std::size_t header = velmora::frame::kHeaderLength;
    auto view = view_service_frame({frame.c_str(), frame.size()});
    if (!view) throw nb::value_error("an order-service frame holds at least its header and end byte");
    // Declared out here to keep the bytes `body` may point into alive until decoding ends.
    nb::object restored;
    std::string_view body = view->body;
    if (view->encode == '1') {
        restored = common.attr("bit_array_to_shift_right")(header, frame);
        std::string_view whole = bytes_argument(restored, "frame");
        // The body's size was taken from the original frame, so it cuts the right bytes only from
        // a result of equal length.
        if (whole.size() != frame.size())
            throw nb::value_error("the frame transform changed the frame's length");
        body = whole.substr(header, body.size());
    }
    std::vector<UnreadField> unread;
    return order_body_texts(body, {}, unread);
}

}  // namespace velmora::engine
