// The quote body tokenizer and the quote grammars over any body. Domestic
// packages: every package and field is a view into the body, a package's code
// and detail sit back to back, the fields of a detail joined again by '@'
// give the detail. Every grammar: each item's fields lie within the tokens,
// and every code and field is a view into the body.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/quote_body.hpp"
#include "core/stock_body.hpp"
#include "fuzz_check.hpp"

using namespace velmora;

namespace {

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check_packages(std::string_view body, bool push) {
    std::vector<QuotePackage> packages;
    split_packages(body, push, packages);
    if (!push) FUZZ_CHECK(packages.size() == (body.empty() ? 0u : 1u));
    std::vector<std::string_view> fields;
    for (const QuotePackage& p : packages) {
        FUZZ_CHECK(inside(p.code, body) && inside(p.detail, body));
        if (!p.code.empty() && !p.detail.empty())
            FUZZ_CHECK(p.code.data() + p.code.size() == p.detail.data());
        if (p.end_marker) FUZZ_CHECK(p.detail.empty() || p.detail == "\n");
        fields.clear();
        split_fields(p.detail, fields);
        FUZZ_CHECK(!fields.empty());
        size_t joined = fields.size() - 1;
        for (std::string_view field : fields) {
            FUZZ_CHECK(inside(field, body) && field.find('@') == std::string_view::npos);
            joined += field.size();
        }
        FUZZ_CHECK(joined == p.detail.size());
    }
}

// Reading a row field by field, taking numbers and known texts in place
// where they stand, finds the same fields as cutting it.
void check_reading(const FieldSpan& row, const std::vector<std::string_view>& fields) {
    FieldCursor cursor(row);
    detail::PlainDecimal d;
    for (size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(cursor.more());
        std::optional<std::string_view> field;
        switch (i % 3) {
            case 0:
                field = cursor.take_plain_decimal(d);
                if (field) FUZZ_CHECK(parse_short_float(*field).has_value());
                break;
            case 1:
                field = cursor.take_same(fields[i].substr(0, fields[i].size() / 2));
                if (field) FUZZ_CHECK(fields[i].size() / 2 == fields[i].size());
                break;
        }
        if (!field) field = i % 2 ? cursor.take_same(fields[i]) : cursor.next();
        FUZZ_CHECK(field && *field == fields[i] && field->data() == fields[i].data());
    }
    FUZZ_CHECK(!cursor.more());
}

struct Grammar {
    BodyGrammar cut;
    BodySyntax syntax;
};

constexpr Grammar kGrammars[] = {
    {domestic_quote_grammar, {'|', '@', '\x01'}},
    {foreign_quote_grammar, {'|', '@', '\x01'}},
    {stock_quote_grammar, {'|', '\x01', '\x01'}},
};

void check_grammar(const Grammar& grammar, std::string_view body, bool push) {
    BodyTokens tokens;
    grammar.cut(grammar.syntax, body, push, tokens);
    std::vector<std::string_view> fields;
    for (const BodyItem& item : tokens.items) {
        FUZZ_CHECK(inside(item.code, body));
        FUZZ_CHECK(inside(item.fields.text, body) && inside(item.key.text, body));
        FUZZ_CHECK((item.type == BodyItem::Type::malformed) == (item.error != nullptr));
        for (const FieldSpan& row : {item.fields, item.key}) {
            fields.clear();
            split_fields(row, fields);
            FUZZ_CHECK(fields.empty() != row.present);
            for (std::string_view field : fields) FUZZ_CHECK(inside(field, row.text));
            check_reading(row, fields);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    bool push = data[0] & 1;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    check_packages(body, push);
    for (const Grammar& grammar : kGrammars) check_grammar(grammar, body, push);
    return 0;
}
