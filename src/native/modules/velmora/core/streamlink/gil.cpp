/*
 * Parks the calling thread for good; pause() returns after a handled signal, hence the loop.
 */
#include "gil.hpp"

#include <unistd.h>

namespace velmora::streamlink {

void park_until_exit() {
    for (;;) ::pause();
}

}  // namespace velmora::streamlink
