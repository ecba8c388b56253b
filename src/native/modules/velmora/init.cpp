// The package's description module: its docstring and nothing else.
#include <nanobind/nanobind.h>

NB_MODULE(init, m) { m.doc() = "\nExpose as a single library for user to use\n\n"; }
