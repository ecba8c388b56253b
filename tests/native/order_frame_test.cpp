/*
 * Checks how a message body is split into fields, how a service frame is cut at fixed offsets, and
 * how order serials are formatted, advanced and wrapped.
 */
#include "core/order_frame.hpp"

#include <string>

#include "check.hpp"
#include "core/order_seq.hpp"

using namespace velmora;

int main() {
    std::vector<std::string_view> fields;
    split_body_fields(
        "a\x01\x01"
        "b\x01",
        fields);
    // Three separators make four fields, so a trailing separator yields an empty last one.
    CHECK(fields.size() == 4 && fields[0] == "a" && fields[1].empty() && fields[2] == "b" &&
          fields[3].empty());
    split_body_fields("", fields);
    CHECK(fields.size() == 1 && fields[0].empty());

    // The header takes 50 bytes and the body starts right after it; the closing newline is not
    // part of the body.
    std::string frame(50, ' ');
    frame.replace(10, 10, "AB1230001 ");
    frame.replace(20, 3, "300");
    frame.replace(26, 7, "E001   ");
    frame[33] = '1';
    frame += "x\x01y\n";
    auto view = view_service_frame(frame);
    CHECK(view && view->seq == "AB1230001 " && view->function == "300" && view->return_code == "E001   ");
    CHECK(view->encode == '1' && view->body == "x\x01y");
    CHECK(!view_service_frame(std::string(50, ' ')));

    CHECK(format_seq("", 1) == "0001" && format_seq("AB123", 10000) == "AB12310000");
    // Prefix and serial share ten bytes: a five-byte prefix leaves five digits, and 99999 wraps to
    // 1, not 0.
    CHECK(next_serial(99998, 5).value == 99999 && !next_serial(99998, 5).wrapped);
    CHECK(next_serial(99999, 5).value == 1 && next_serial(99999, 5).wrapped);
    CHECK(next_serial(9999, 6).value == 1 &&
          next_serial(9998, 6).value == 9999);  // six bytes leave four digits
    CHECK(seq_prefix_fits(6) && !seq_prefix_fits(7));
    CHECK(!next_serial(9999999998ULL, 0).wrapped && next_serial(9999999999ULL, 0).wrapped);
    // Adding one to UINT64_MAX would overflow to 0, so this input must wrap as well.
    CHECK(next_serial(UINT64_MAX, 0).value == 1 && next_serial(UINT64_MAX, 6).wrapped);
    return CHECK_RESULT();
}
