// The grammar of stock quote bodies (core/quote_protocol.hpp), once decoded
// from Big5: every '|' piece is a package, its columns are separated by
// U+0001, the first column is the format code and the others the row.
#pragma once

#include <string_view>

#include "core/quote_protocol.hpp"

namespace velmora {

// Empty packages yield nothing, and so does a pushed package without a row;
// a reply package without one is a row of no fields (too short for any record).
void stock_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out);

}  // namespace velmora
