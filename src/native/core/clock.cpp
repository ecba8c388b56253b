#include "core/clock.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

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
    // localtime_r costs more than the rest of a frame, and a local time
    // changes only from one second to the next (a zone set anew with tzset
    // shows from the next second on): each thread keeps its last second.
    struct LocalSecond {
        std::time_t at = std::numeric_limits<std::time_t>::min();
        std::array<char, 6> hhmmss{};
    };
    thread_local LocalSecond last;
    if (seconds != last.at) {
        std::tm local{};
        localtime_r(&seconds, &local);
        auto two = [&](int offset, int v) {
            last.hhmmss[offset] = char('0' + v / 10);
            last.hhmmss[offset + 1] = char('0' + v % 10);
        };
        two(0, local.tm_hour);
        two(2, local.tm_min);
        two(4, local.tm_sec);
        last.at = seconds;
    }
    std::array<char, 9> out;
    std::copy(last.hhmmss.begin(), last.hhmmss.end(), out.begin());
    out[6] = char('0' + millis / 100);
    out[7] = char('0' + millis / 10 % 10);
    out[8] = char('0' + millis % 10);
    return out;
}

}  // namespace velmora
