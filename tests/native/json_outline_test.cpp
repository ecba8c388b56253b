#include "core/json_outline.hpp"

#include <string>
#include <vector>

#include "check.hpp"

using velmora::longest_json_array;

namespace {

// The texts of the longest array's items, or {"none"} when there is no outline.
std::vector<std::string> items_of(std::string_view text, std::size_t max_depth = 100) {
    auto outline = longest_json_array(text, max_depth);
    if (!outline) return {"none"};
    std::vector<std::string> items;
    for (auto [begin, end] : outline->items) items.emplace_back(text.substr(begin, end - begin));
    return items;
}

using Items = std::vector<std::string>;

}  // namespace

int main() {
    // The longest array wherever it lies, each item exactly as written.
    CHECK(items_of(R"({"ROOT": {"HEAD": [1], "BODY": {"DATA": [{"a": "],["}, [2, 3] , "x\"]" ]}}})") ==
          (Items{R"({"a": "],["})", "[2, 3]", R"("x\"]")"}));
    CHECK(items_of(" \t\r\n[1, -2.5e3 ,true,NaN]\n") == (Items{"1", "-2.5e3", "true", "NaN"}));
    CHECK(items_of("[[1, 2, 3], [4]]") == (Items{"1", "2", "3"}));
    CHECK(items_of("[]").empty());
    auto outline = longest_json_array(R"({"a": [1, 2]})");
    CHECK(outline && outline->begin == 6 && outline->end == 12);

    // Not one JSON text: no outline, and the whole text goes to the decoder.
    for (std::string_view bad :
         {"", "{}", "\"no array\"", "[1 2]", "[1,]", "[1, 2", "[1] [2]", "{\"a\" [1]}", "{\"a\": 1,}",
          "{1: [2]}", "[\"raw\ttab\"]", "[\"open]", "\xef\xbb\xbf[1]", "[1]\f", "[\"\\"})
        CHECK(items_of(bad) == Items{"none"});
    CHECK(items_of("[[[1]]]", 2) == Items{"none"});  // deeper than allowed
    CHECK(items_of("[[[1]]]", 3) == Items{"1"});

    return CHECK_RESULT();
}
