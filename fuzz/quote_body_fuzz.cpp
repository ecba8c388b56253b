// The quote body tokenizer over any body: every package and field is a view
// into the body, a package's code and detail sit back to back, the fields of
// a detail joined again by '@' give the detail, and a push's packages are the
// pieces between its bars.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/quote_body.hpp"
#include "fuzz_check.hpp"

using namespace velmora;

namespace {

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    bool push = data[0] & 1;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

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
    return 0;
}
