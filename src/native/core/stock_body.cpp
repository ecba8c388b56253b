/*
 * Walks the body once, package by package, and appends the rows it keeps to `out`.
 */
#include "core/stock_body.hpp"

namespace velmora {

void stock_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out) {
    for (size_t start = 0;;) {
        size_t end = body.find(syntax.package, start);
        std::string_view package = body.substr(start, end == std::string_view::npos ? end : end - start);
        // The first column is the code, the others the row.
        size_t first = package.find(syntax.field);
        BodyItem row{BodyItem::Type::row, package.substr(0, first), {}, {}};
        if (first != std::string_view::npos) row.fields = {package.substr(first + 1), syntax.field, true};
        bool empty = package.empty();
        // With "5", U+0001, "x|7|" as body, 5 gets the row x, 7 is kept only in a reply, and the
        // empty tail is dropped.
        if (!empty && (!push || row.fields.present)) out.items.push_back(row);
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

}  // namespace velmora
