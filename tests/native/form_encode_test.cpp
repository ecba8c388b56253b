/*
 * Checks two encoders that treat a space differently: the form encoder writes "+", the component
 * encoder "%20", the latter also sparing the characters named in its second argument.
 */
#include "core/form_encode.hpp"

#include "check.hpp"

using velmora::form_url_encode;

int main() {
    CHECK(form_url_encode("") == "");
    CHECK(form_url_encode("Az09_.-~") == "Az09_.-~");
    CHECK(form_url_encode("a b") == "a+b");
    CHECK(form_url_encode("{\"ROOT\": ") == "%7B%22ROOT%22%3A+");
    CHECK(form_url_encode("&=?/+%\\") == "%26%3D%3F%2F%2B%25%5C");
    CHECK(form_url_encode("\xE5\x80\xA4") == "%E5%80%A4");  // UTF-8 bytes as they are
    // The explicit length is needed because a view made from the bare literal would end at the
    // leading NUL and be empty.
    CHECK(form_url_encode(std::string_view("\0\n", 2)) == "%00%0A");
    // One URL component, as urllib.parse.quote writes it.
    CHECK(velmora::percent_encode("a b/c~é") == "a%20b%2Fc~%C3%A9");
    CHECK(velmora::percent_encode("a b/c", "/") == "a%20b/c");

    return CHECK_RESULT();
}
