// Tokenizer of quote bodies: packages separated by '|', a format code at the
// front of each package, fields separated by '@'. Works on views of the
// frame's bytes; allocates only the caller's output vectors. No Python.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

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

// Appends the fields of a package's detail split at '@' (empty fields kept).
void split_fields(std::string_view detail, std::vector<std::string_view>& out, char separator = '@');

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
