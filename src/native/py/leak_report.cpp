#include "py/leak_report.hpp"

#include "py/errors.hpp"
#include "py/exit_join.hpp"
#include "py/operation.hpp"

namespace velmora::py {

namespace {

// Threads that still run once the interpreter has waited for its own.
bool threads_still_running() {
    nb::object threading = import("threading");
    nb::object current = threading.attr("current_thread")();
    for (nb::handle thread : threading.attr("enumerate")())
        if (!thread.is(current)) return true;
    return false;
}

}  // namespace

void quiet_leak_report_of_parked_threads() {
    // Each module has its own copy of this file: the mark is the interpreter's.
    constexpr const char* kInstalled = "velmora.leak_report_quieted";
    PyObject* shared = checked(PyInterpreterState_GetDict(PyInterpreterState_Get()));
    if (PyDict_GetItemString(shared, kInstalled)) return;
    // The interpreter calls threading._shutdown, looked up by name, to wait
    // for non-daemon threads before it finalizes.
    nb::object threading = import("threading");
    nb::object wait_for_threads = threading.attr("_shutdown");
    auto shutdown = [wait_for_threads]() {
        try {
            wait_for_threads_looking_at_signals(wait_for_threads);
        } catch (nb::python_error&) {
            nb::set_leak_warnings(false);
            throw;
        }
        if (threads_still_running()) nb::set_leak_warnings(false);
    };
    threading.attr("_shutdown") = function(std::move(shutdown), nb::name("_shutdown"));
    status(PyDict_SetItemString(shared, kInstalled, Py_True));
}

}  // namespace velmora::py
