/*
 * Checks that the local time text is all digits with an hour below 24, and that a second monotonic
 * reading is not below the first.
 */
#include "core/clock.hpp"

#include "check.hpp"

int main() {
    auto t = velmora::local_hhmmssmmm();
    for (char c : t) CHECK(c >= '0' && c <= '9');
    CHECK((t[0] - '0') * 10 + (t[1] - '0') < 24);
    int64_t a = velmora::monotonic_ms(), b = velmora::monotonic_ms();
    CHECK(b >= a);
    return CHECK_RESULT();
}
