#include "core/rdn.hpp"

#include <string>

#include "check.hpp"

namespace {

// "cn|ou" of the first pair, or "-" when there is none.
std::string pair_of(std::string_view dn) {
    auto found = velmora::first_common_name_and_unit(dn);
    return found ? std::string(found->common_name) + "|" + std::string(found->unit) : "-";
}

}  // namespace

int main() {
    CHECK(pair_of("CN=TWX1234567891,OU=ORBLAX,O=Example,C=TW") == "TWX1234567891|ORBLAX");
    CHECK(pair_of("C=TW,CN=a,OU=b") == "a|b");
    CHECK(pair_of("CN=a,OU=b,CN=c,OU=d") == "a|b");  // the first pair decides
    CHECK(pair_of("CN=x,O=y,CN=a,OU=b") == "a|b");
    // Order and adjacency matter.
    CHECK(pair_of("OU=ORBLAX,CN=TWX1234567891,C=TW") == "-");
    CHECK(pair_of("CN=TWX1234567891,O=Example,OU=ORBLAX") == "-");
    CHECK(pair_of("CN=a") == "-");
    CHECK(pair_of("") == "-");
    CHECK(pair_of("CN=,OU=b") == "-");
    // Only whole names count: a look-alike inside another value does not.
    CHECK(pair_of("L=EvilCN=a,OU=b") == "-");
    CHECK(pair_of("L=x\\,CN=a,OU=b") == "-");
    CHECK(pair_of("L=x\\\\,CN=a,OU=b") == "a|b");  // an escaped backslash ends the value
    // A value runs up to the next comma, escaped or not.
    CHECK(pair_of("CN=a\\,b,OU=c") == "a\\|c");
    CHECK(pair_of("CN=a,OU=b+O=c") == "a|b+O=c");
    CHECK(pair_of("CN=a,OU=b\\") == "a|b\\");
    return CHECK_RESULT();
}
