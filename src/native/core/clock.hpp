// Clocks: the wall clock only for values that are shown, the monotonic clock
// for every interval.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace velmora {

// Milliseconds of the monotonic clock (intervals, deadlines, windows).
int64_t monotonic_ms();

// The local wall-clock time as nine ASCII digits HHMMSS + milliseconds, the
// milliseconds being the first three digits of the microseconds (truncated).
std::array<char, 9> local_hhmmssmmm();

// The same digits for the instant `at` (lets tests fix the time).
std::array<char, 9> local_hhmmssmmm(std::chrono::system_clock::time_point at);

}  // namespace velmora
