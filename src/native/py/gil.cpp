#include "py/gil.hpp"

#include <unistd.h>

namespace velmora::py {

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;  // public from 3.13 on
#endif
}

void park_until_exit() {
    for (;;) ::pause();
}

std::unique_lock<std::mutex> lock_without_gil(std::mutex& mutex) {
    std::unique_lock lock(mutex, std::defer_lock);
    without_gil([&] { lock.lock(); });
    return lock;
}

}  // namespace velmora::py
