#include "core/stock_body.hpp"

namespace velmora {

void stock_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out) {
    // One pass over the body: columns end at a column separator, packages at
    // a package separator or the end of the body.
    BodyItem row{BodyItem::Type::row, {}, out.fields.size()};
    bool in_code = true;
    size_t start = 0;
    for (size_t at = 0; at <= body.size(); ++at) {
        bool package_end = at == body.size() || body[at] == syntax.package;
        if (!package_end && body[at] != syntax.field) continue;
        std::string_view column = body.substr(start, at - start);
        if (in_code)
            row.code = column;
        else
            out.fields.push_back(column);
        in_code = false;
        start = at + 1;
        if (!package_end) continue;
        row.field_count = out.fields.size() - row.first_field;
        bool empty = row.field_count == 0 && row.code.empty();
        if (!empty && (!push || row.field_count > 0))
            out.items.push_back(row);
        else
            out.fields.resize(row.first_field);  // nothing of it is kept
        row = {BodyItem::Type::row, {}, out.fields.size()};
        in_code = true;
    }
}

}  // namespace velmora
