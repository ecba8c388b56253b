// Tokenizer of quote bodies: packages separated by '|', a format code at the
// front of each package, fields separated by '@'. Works on views of the
// frame's bytes; allocates only the caller's output vectors. The grammars
// find a body's rows; a row's fields are cut as it is read. No Python.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ascii.hpp"
#include "core/numbers.hpp"
#include "core/quote_protocol.hpp"

namespace velmora {

// Whether `text` is well-formed UTF-8 (strict, as a Python decode checks it).
bool is_utf8(std::string_view text);

// The first `count` characters (code points) of UTF-8 `text`, or all of it.
std::string_view utf8_prefix(std::string_view text, size_t count);

struct QuotePackage {
    std::string_view code;    // two characters, four when it begins with 'X'
    std::string_view detail;  // what follows the code
    bool end_marker = false;  // the code alone before the frame's end byte
    bool empty = false;       // nothing at all: no code can be read
};

// Cuts a package into its format code and detail. `last` tells that the
// package ran up to the frame's end byte (already cut off the body), so an
// empty detail there marks the end of a reply.
QuotePackage cut_package(std::string_view package, bool last);

// Hands `take` the packages of a body (without its end byte) in order. A
// reply carries its whole body as one package; a push the pieces after the
// first separator.
template <typename Take>
void for_each_package(std::string_view body, bool push, char separator, Take&& take) {
    if (!push) {
        if (!body.empty()) take(cut_package(body, true));
        return;
    }
    size_t bar = body.find(separator);
    if (bar == std::string_view::npos) return;
    std::string_view rest = body.substr(bar + 1);
    for (;;) {
        size_t next = rest.find(separator);
        if (next == std::string_view::npos) {
            QuotePackage p = cut_package(rest, true);
            if (!p.code.empty() || p.empty) take(p);
            return;
        }
        take(cut_package(rest.substr(0, next), false));
        rest = rest.substr(next + 1);
    }
}

// The same, appended to `out`.
void split_packages(std::string_view body, bool push, std::vector<QuotePackage>& out, char separator = '|');

namespace detail {

// The top bit of each byte of the eight at `p` that is `separator`, the
// first byte lowest. Fields are a few bytes long: rather than a search call
// per field, eight bytes at a time are matched at once.
inline uint64_t separators_in_word(const char* p, char separator) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // A zero byte of x where the separator is; no borrow runs between bytes.
    uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(separator));
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

}  // namespace detail

// Takes the fields of a row one after another, cutting each where it ends.
// A field may also be taken by reading it: a number or a known text at the
// front of what is left, ending at the separator, is the whole field.
class FieldCursor {
public:
    explicit FieldCursor(const FieldSpan& span)
        : at_(span.text.data()),
          end_(at_ + span.text.size()),
          separator_(span.separator),
          more_(span.present) {}

    // Whether a field is left (an empty one too).
    bool more() const { return more_; }
    // The next field; more() must hold.
    std::string_view next() {
        const char* stop = find_separator();
        std::string_view field(at_, size_t(stop - at_));
        pass(stop);
        return field;
    }
    // The next field when it is a plain decimal (core/numbers.hpp) of at most
    // kShortNumber characters, read into `d`; else nothing is taken.
    std::optional<std::string_view> take_plain_decimal(detail::PlainDecimal& d) {
        if (!more_) return std::nullopt;
        const char* stop = detail::read_plain_decimal_front(at_, end_, d);
        if (!stop || size_t(stop - at_) > kShortNumber || !ends_field(stop)) return std::nullopt;
        return take(stop);
    }
    // The next field when it holds exactly `bytes`; else nothing is taken.
    std::optional<std::string_view> take_same(std::string_view bytes) {
        if (!more_ || size_t(end_ - at_) < bytes.size() || !same_bytes({at_, bytes.size()}, bytes) ||
            !ends_field(at_ + bytes.size()))
            return std::nullopt;
        return take(at_ + bytes.size());
    }

private:
    bool ends_field(const char* p) const { return p == end_ || *p == separator_; }
    std::string_view take(const char* stop) {
        std::string_view field(at_, size_t(stop - at_));
        pass(stop);
        return field;
    }
    void pass(const char* stop) {
        if (stop == end_)
            more_ = false;
        else
            at_ = stop + 1;
    }
    const char* find_separator() const {
        const char* p = at_;
        for (; end_ - p >= 8; p += 8)
            if (uint64_t found = detail::separators_in_word(p, separator_))
                return p + (std::countr_zero(found) >> 3);
        for (; p != end_; ++p)
            if (*p == separator_) return p;
        return end_;
    }

    const char* at_;
    const char* end_;
    char separator_;
    bool more_;
};

// Appends the fields of a row (empty fields kept).
void split_fields(const FieldSpan& row, std::vector<std::string_view>& out);
// The same for a package's detail split at `separator`.
inline void split_fields(std::string_view detail, std::vector<std::string_view>& out, char separator = '@') {
    split_fields(FieldSpan{detail, separator, true}, out);
}

// Whether a row holds at least `count` fields.
bool holds_fields(const FieldSpan& row, size_t count);

// The domestic grammar (core/quote_protocol.hpp): packages as split_packages
// cuts them, rows as split_fields cuts their details.
void domestic_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out);

// The foreign grammar (core/quote_protocol.hpp): after the lead piece, every
// package is a two-character format code and its detail. A reply package whose
// detail begins with '0' ends the reply for every kind; any other detail holds
// '@' fields, the first a contract of seven values that every row of the
// package shares, each field (the contract's too) a row of U+0001 values whose
// first is its kind code. A push takes only "PT" packages, the last of which
// may be the code alone.
void foreign_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out);

}  // namespace velmora
