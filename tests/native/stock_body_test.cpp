#include "core/stock_body.hpp"

#include <string>
#include <vector>

#include "check.hpp"
#include "core/quote_body.hpp"

using namespace velmora;

namespace {

constexpr BodySyntax kStock{.package = '|', .field = '\x01'};

struct Row {
    std::string code;
    std::vector<std::string> fields;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(std::string_view body, bool push) {
    BodyTokens tokens;
    stock_quote_grammar(kStock, body, push, tokens);
    std::vector<Row> out;
    for (const BodyItem& item : tokens.items) {
        CHECK(item.type == BodyItem::Type::row && !item.key.present);
        Row row{std::string(item.code), {}};
        std::vector<std::string_view> fields;
        split_fields(item.fields, fields);
        row.fields.assign(fields.begin(), fields.end());
        out.push_back(row);
    }
    return out;
}

}  // namespace

int main() {
    // Every piece is a package, the first one too; empty columns are kept.
    CHECK((rows("6\001a\001\001b|10\001x", true) == std::vector<Row>{{"6", {"a", "", "b"}}, {"10", {"x"}}}));
    // Empty packages yield nothing, wherever they are.
    CHECK((rows("|1\001a||", false) == std::vector<Row>{{"1", {"a"}}}));
    CHECK(rows("", false).empty() && rows("|", true).empty());
    // A code alone: skipped in a push, a row of no fields in a reply.
    CHECK(rows("6|6\001", true) == (std::vector<Row>{{"6", {""}}}));
    CHECK((rows("1|33\001i", false) == std::vector<Row>{{"1", {}}, {"33", {"i"}}}));
    // Nothing is trimmed: a blank belongs to the code.
    CHECK((rows(" 6\001a|6 \001b", true) == std::vector<Row>{{" 6", {"a"}}, {"6 ", {"b"}}}));
    // A decoded body holds no trail byte: 四 (UTF-8 E5 9B 9B) is one column.
    CHECK((rows("1\001\xE5\x9B\x9B|10\001x", true) ==
           std::vector<Row>{{"1", {"\xE5\x9B\x9B"}}, {"10", {"x"}}}));
    return CHECK_RESULT();
}
