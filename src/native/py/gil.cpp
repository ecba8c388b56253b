#include "py/gil.hpp"

#include <unistd.h>

namespace velmora::py {

void park_until_exit() {
    for (;;) ::pause();
}

std::unique_lock<std::mutex> lock_without_gil(std::mutex& mutex) {
    std::unique_lock lock(mutex, std::defer_lock);
    without_gil([&] { lock.lock(); });
    return lock;
}

}  // namespace velmora::py
