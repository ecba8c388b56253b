/*
 * Lays out frames in a caller's string. A header function appends 50 bytes whose last two are
 * zero, the caller appends the body, and finish derives the body length from the string's size,
 * writes it over those zeros and adds the end byte. The offsets count from the string's first
 * byte, so nothing may stand before the header.
 */
#include "core/frame.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/frame_codes.hpp"

namespace velmora::frame {

namespace {

constexpr char kBlank = ' ';
constexpr std::size_t kSeqWidth = 10, kCodeWidth = 3, kDataWidth = 14;
// Quote: 1 + 9 + 18 + 20 + 2 = 50 bytes; stock: 1 + 9 + 18 + 18 + 2 + 2 = 50. A changed width must
// keep both sums, since finish writes the length at a fixed offset.
constexpr std::size_t kQuoteSeqWidth = 9, kQuoteUserWidth = 20, kStockUserWidth = 18;

// UTF-8 continuation bytes have the form 10xxxxxx; every other byte begins a character.
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

void append_head_and_time(std::string& out, unsigned char head, const ClockText& time) {
    out += char(head);
    out.append(time.data(), time.size());
}

void append_zero_length(std::string& out) { out.append(2, '\0'); }

// `bytes` cut or blank-padded to `width` bytes at `at`; returns the end.
char* put_field(char* at, std::string_view bytes, std::size_t width) {
    std::size_t kept = std::min(bytes.size(), width);
    at = std::copy_n(bytes.data(), kept, at);
    return std::fill_n(at, width - kept, kBlank);
}

// A quote or stock feed header: no seqs, the user, then `blanks` blank
// one-byte fields.
void append_feed_header(std::string& out, unsigned char head, const ClockText& time, std::string_view userid,
                        std::size_t user_width, std::size_t blanks) {
    append_head_and_time(out, head, time);
    out.append(2 * kQuoteSeqWidth, kBlank);
    append_field(out, userid, user_width);
    out.append(blanks, kBlank);
    append_zero_length(out);
}

}  // namespace

void append_field(std::string& out, std::string_view bytes, std::size_t width) {
    std::string_view kept = bytes.substr(0, width);
    out += kept;
    out.append(width - kept.size(), kBlank);
}

void append_padded(std::string& out, std::string_view text, std::size_t characters) {
    out += text;
    std::size_t count = std::count_if(text.begin(), text.end(), starts_character);
    // Two characters of three bytes each, padded to 20, get 18 blanks and take 24 bytes. The test
    // keeps the unsigned difference from wrapping when the text is longer.
    if (count < characters) out.append(characters - count, kBlank);
}

void require_no_separator(std::string_view field) {
    if (field.find(kSeparator) != std::string_view::npos)
        throw std::invalid_argument("a field holds the separator U+0001");
}

void append_joined(std::string& out, std::span<const std::string_view> fields) {
    for (std::string_view field : fields) require_no_separator(field);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // An empty field keeps its place: "A", "", "B" becomes A, two separators, B.
        if (i) out += kSeparator;
        out += fields[i];
    }
}

void append_service_header(std::string& out, const ServiceHeader& header, const ClockText& time) {
    // Laid out in place and appended at once: this header starts every order frame.
    constexpr std::size_t kReturnCodeWidth = sizeof codes::kReturnCodeOk - 1;
    static_assert(1 + std::tuple_size_v<ClockText> + kSeqWidth + 2 * kCodeWidth + kReturnCodeWidth + 1 +
                      kDataWidth + 2 ==
                  kHeaderLength);
    // Left uninitialised: the widths add up to its size, so the writes below fill every byte.
    std::array<char, kHeaderLength> bytes;
    char* at = bytes.data();
    *at++ = char(header.head);
    at = std::copy(time.begin(), time.end(), at);
    at = put_field(at, header.seq, kSeqWidth);
    at = put_field(at, header.function, kCodeWidth);
    at = put_field(at, header.systemcode, kCodeWidth);
    at = std::copy_n(codes::kReturnCodeOk, kReturnCodeWidth, at);
    *at++ = header.encode;
    at = std::fill_n(at, kDataWidth, kBlank);
    std::fill_n(at, 2, '\0');  // the body length, written by finish
    out.append(bytes.data(), bytes.size());
}

void append_quote_header(std::string& out, unsigned char head, const ClockText& time,
                         std::string_view userid) {
    append_feed_header(out, head, time, userid, kQuoteUserWidth, 0);
}

void append_stock_header(std::string& out, unsigned char head, const ClockText& time,
                         std::string_view userid) {
    // transcode (the request code travels in the body) and ordersrc
    append_feed_header(out, head, time, userid, kStockUserWidth, 2);
}

void finish(std::string& out, unsigned char end) {
    // Must run before the end byte is added, which the length leaves out. With fewer than 50 bytes
    // the subtraction wraps to a huge value and the check below throws.
    std::size_t body = out.size() - kHeaderLength;
    if (body > kMaxBodyLength)
        throw std::length_error("a frame body of " + std::to_string(body) + " bytes exceeds 65535");
    // High byte first: a body of 300 bytes, 0x012C, is written as 0x01, 0x2C.
    out[kLengthOffset] = char(body >> 8);
    out[kLengthOffset + 1] = char(body & 0xFF);
    out += char(end);
}

}  // namespace velmora::frame
