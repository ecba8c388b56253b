#include "py/thread_end.hpp"

#include <unistd.h>

namespace velmora::py {

void park_until_exit() {
    for (;;) ::pause();
}

}  // namespace velmora::py
