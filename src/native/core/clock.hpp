// Clocks: the wall clock only for values that are shown, the monotonic clock
// for every interval.
#pragma once

#include <array>
#include <cstdint>

namespace velmora {

// Milliseconds of the monotonic clock (intervals, deadlines, windows).
int64_t monotonic_ms();

// The local wall-clock time as nine ASCII digits HHMMSS + milliseconds, the
// milliseconds being the first three digits of the microseconds (truncated).
std::array<char, 9> local_hhmmssmmm();

}  // namespace velmora
