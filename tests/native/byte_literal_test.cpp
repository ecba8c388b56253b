#include "core/byte_literal.hpp"

#include <string>

#include "check.hpp"

using namespace velmora;

namespace {

std::string literal(std::string_view data) {
    std::string out = "x";
    append_byte_literal(out, data);
    return out.substr(1);
}

}  // namespace

int main() {
    using namespace std::string_literals;
    // What repr() gives for the same bytes.
    CHECK(literal("") == "b''");
    CHECK(literal("abc 123") == "b'abc 123'");
    CHECK(literal("a\x01\x00\x7f\x80\xff"s) == "b'a\\x01\\x00\\x7f\\x80\\xff'");
    CHECK(literal("\t\n\r\\") == "b'\\t\\n\\r\\\\'");
    CHECK(literal("it's") == "b\"it's\"");
    CHECK(literal("'\"") == "b'\\'\"'");
    CHECK(literal("\"") == "b'\"'");
    return CHECK_RESULT();
}
