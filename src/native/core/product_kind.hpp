// The kind of a domestic product, read from the shape of its id.
#pragma once

#include <string_view>

namespace velmora {

// '4' (futures spread) when the id holds a '/'; '2' (option) when the
// characters between the first three and the last two are all ASCII digits
// and there is at least one (a strike); else '1' (futures). `id` is UTF-8 and
// counted in characters, not bytes.
char product_kind(std::string_view id) noexcept;

}  // namespace velmora
