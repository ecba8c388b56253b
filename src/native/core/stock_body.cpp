#include "core/stock_body.hpp"

#include "core/quote_body.hpp"

namespace velmora {

void stock_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out) {
    for (;;) {
        size_t bar = body.find(syntax.package);
        std::string_view package = body.substr(0, bar);
        if (!package.empty()) {
            size_t code_end = package.find(syntax.field);
            BodyItem row{BodyItem::Type::row, package.substr(0, code_end), out.fields.size()};
            if (code_end != std::string_view::npos)
                split_fields(package.substr(code_end + 1), out.fields, syntax.field);
            row.field_count = out.fields.size() - row.first_field;
            if (!push || row.field_count > 0) out.items.push_back(row);
        }
        if (bar == std::string_view::npos) return;
        body.remove_prefix(bar + 1);
    }
}

}  // namespace velmora
