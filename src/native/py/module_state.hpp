// What an extension module keeps between calls: owned references to itself,
// to what it imported and to the names it reads at call time, in one struct
// per module. The struct lives as long as the process: no static destructor
// ever releases a Python reference after the interpreter is gone.
#pragma once

#include "py/common.hpp"

namespace velmora::py {

// The one instance of `State` (a module's state struct), built on first use.
template <typename State>
State& module_state() {
    static State& state = *new State;
    return state;
}

}  // namespace velmora::py
