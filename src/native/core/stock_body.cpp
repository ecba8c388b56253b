#include "core/stock_body.hpp"

#include "core/quote_body.hpp"

namespace velmora {

void stock_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out) {
    for (size_t start = 0;;) {
        size_t end = body.find(syntax.package, start);
        std::string_view package = body.substr(start, end == std::string_view::npos ? end : end - start);
        // The first column is the code, the others the row.
        size_t first = out.fields.size();
        split_fields(package, out.fields, syntax.field);
        BodyItem row{BodyItem::Type::row, out.fields[first], first + 1};
        row.field_count = out.fields.size() - row.first_field;
        bool empty = row.field_count == 0 && row.code.empty();
        if (!empty && (!push || row.field_count > 0))
            out.items.push_back(row);
        else
            out.fields.resize(first);  // nothing of it is kept
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

}  // namespace velmora
