// A minimal check harness for the C++ unit tests run by ctest.
#pragma once

#include <cstdio>

namespace velmora::test {
inline int failures = 0;
}

#define CHECK(cond)                                                                       \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
            ++velmora::test::failures;                                                    \
        }                                                                                 \
    } while (0)

// Return this from main().
#define CHECK_RESULT() (velmora::test::failures == 0 ? 0 : 1)
