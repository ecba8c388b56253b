// The outline of a JSON text: where the items of its longest array lie, so
// that a reply of many thousand rows can be decoded a few hundred rows at a
// time. Only the structure is read (brackets, braces, commas, colons, where
// strings and other tokens begin and end); what a token holds is left to the
// decoder, which reads every byte of the text as one piece or another.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

struct JsonOutline {
    // The array, from its '[' to just past its ']'.
    std::size_t begin = 0, end = 0;
    // Each item's first byte and the byte just past it, in order.
    std::vector<std::pair<std::size_t, std::size_t>> items;
};

// The array with the most items in `text`, none when the text is not one
// JSON value as the interpreter's json module reads it (whitespace " \t\n\r"
// around it, strings without raw control characters), nests deeper than
// `max_depth`, or holds no array. Touches no Python object.
std::optional<JsonOutline> longest_json_array(std::string_view text, std::size_t max_depth = 100);

}  // namespace velmora
