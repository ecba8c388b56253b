/*
 * Builds each frame in the same order: clear the buffer, append the header, append the body if
 * there is one, call finish. The clear comes first because finish measures the body from the
 * buffer's first byte, and so no view passed in may point into that buffer. An exception from
 * finish or append_joined leaves a partial frame there, which must not be sent.
 */
#include "core/frame_builders.hpp"

#include "core/frame_codes.hpp"

namespace velmora::frame {

namespace {

constexpr std::string_view kNoFunction = "   ";
constexpr std::string_view kLoginSeq = "0";

// Borrows the array, so the result is good only while time lives.
std::string_view time_text(const ClockText& time) { return {time.data(), time.size()}; }

}  // namespace

void service_connecting(std::string& out, const ClockText& time, std::string_view userid) {
    out.clear();
    append_service_header(
        out, {codes::kHeadConnecting, kLoginSeq, kNoFunction, codes::kSystemCode, codes::kEncodeTransformed},
        time);
    // The login header has no user field, so the id goes out whole here.
    out += userid;
    finish(out, codes::kEnd);
}

void service_alive(std::string& out, const ClockText& time) {
    out.clear();
    // The seq of a keep-alive is its own time digits, blank-padded.
    append_service_header(
        out, {codes::kHeadAlive, time_text(time), kNoFunction, codes::kSystemCode, codes::kEncodePlain},
        time);
    // With no body the length stays zero and the frame is 51 bytes.
    finish(out, codes::kEnd);
}

void service_msg(std::string& out, const ClockText& time, std::string_view function, std::string_view seq,
                 std::string_view body) {
    out.clear();
    append_service_header(
        out, {codes::kHeadVipMsg, seq, function, codes::kSystemCode, codes::kEncodeTransformed}, time);
    out += body;
    finish(out, codes::kEnd);
}

void quote_empty(std::string& out, unsigned char head, const ClockText& time, std::string_view userid) {
    out.clear();
    append_quote_header(out, head, time, userid);
    finish(out, codes::kEnd);
}

void quote_msg(std::string& out, const ClockText& time, std::string_view systemcode,
               std::string_view function, std::string_view body) {
    out.clear();
    // The seq is the time digits here too: nine of them and one blank.
    append_service_header(out, {codes::kHeadMsg, time_text(time), function, systemcode, codes::kEncodePlain},
                          time);
    out += body;
    finish(out, codes::kEnd);
}

void quote_data(std::string& out, const ClockText& time, unsigned char head, std::string_view userid,
                std::string_view type, std::string_view productkind, std::string_view productid) {
    out.clear();
    append_quote_header(out, head, time, userid);
    // ASCII texts that fit give 2 + 1 + 20 = 23 bytes; a longer one moves the fields after it.
    append_padded(out, type, 2);
    append_padded(out, productkind, 1);
    append_padded(out, productid, 20);
    finish(out, codes::kEnd);
}

void quote_fields(std::string& out, const ClockText& time, unsigned char head, std::string_view userid,
                  std::span<const std::string_view> fields) {
    out.clear();
    append_quote_header(out, head, time, userid);
    append_joined(out, fields);
    finish(out, codes::kEnd);
}

void stock_empty(std::string& out, unsigned char head, const ClockText& time, std::string_view userid) {
    out.clear();
    append_stock_header(out, head, time, userid);
    finish(out, codes::kStockEnd);
}

void stock_data(std::string& out, const ClockText& time, unsigned char head, std::string_view userid,
                std::string_view transcode, std::string_view product_id) {
    out.clear();
    append_stock_header(out, head, time, userid);
    out += transcode;
    // transcode is not padded: a one-byte code gives a body of 1 + 2 + 20 = 23 bytes for an ASCII
    // id that fits.
    out.append(2, ' ');
    append_padded(out, product_id, 20);
    finish(out, codes::kStockEnd);
}

}  // namespace velmora::frame
