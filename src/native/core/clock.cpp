#include "core/clock.hpp"

#include <chrono>
#include <ctime>

namespace velmora {

int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::array<char, 9> local_hhmmssmmm() { return local_hhmmssmmm(std::chrono::system_clock::now()); }

std::array<char, 9> local_hhmmssmmm(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(at.time_since_epoch()).count();
    std::time_t seconds = (std::time_t)(micros / 1000000);
    int millis = (int)((micros % 1000000) / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 9> out;
    auto two = [&](int offset, int v) {
        out[offset] = char('0' + v / 10);
        out[offset + 1] = char('0' + v % 10);
    };
    two(0, local.tm_hour);
    two(2, local.tm_min);
    two(4, local.tm_sec);
    out[6] = char('0' + millis / 100);
    out[7] = char('0' + millis / 10 % 10);
    out[8] = char('0' + millis % 10);
    return out;
}

}  // namespace velmora
