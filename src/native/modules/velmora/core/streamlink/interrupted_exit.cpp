#include "modules/velmora/core/streamlink/interrupted_exit.hpp"

#include <csignal>
#include <unordered_map>
#include <vector>

#include "modules/velmora/core/streamlink/stream_link.hpp"

namespace velmora::streamlink {

namespace {

// Guarded by the GIL. Never destroyed: a link may be released after static
// destructors have run.
std::unordered_map<const StreamLink*, PyObject*>& live_links() {
    static auto* links = new std::unordered_map<const StreamLink*, PyObject*>;
    return *links;
}

void close_live_links() {
    std::vector<nb::object> links;  // held: closing one may release another
    for (auto [link, self] : live_links()) links.push_back(nb::borrow(self));
    for (nb::handle self : links) {
        try {
            // Only the threads' bodies are waited for: an interrupted wait
            // may have left an ended thread's lock taken, so that the thread
            // would seem to run for ever. An uninterrupted wait joins them.
            nb::inst_ptr<StreamLink>(self)->close(self, /*bodies_only=*/true);
        } catch (nb::python_error&) {
            // Nothing can be reported any more; the other links still close.
        }
    }
}

// The script's main thread ended with an exception it did not catch: the
// interpreter printed it, keeps it as sys.last_value, and once finalized exits
// with that exception's status (by SIGINT for a Ctrl-C).
bool script_failed() { return !nb::getattr(py::import("sys"), "last_value", nb::none()).is_none(); }

// Runs once the interpreter is finalized (its output flushed): the process
// ends as one whose script a Ctrl-C stopped, by SIGINT.
void end_by_sigint() {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

}  // namespace

void link_started(const StreamLink* link, PyObject* self) { live_links()[link] = self; }

void link_stopped(const StreamLink* link) { live_links().erase(link); }

void close_links_when_exit_is_interrupted() {
    // The interpreter calls threading._shutdown, looked up by name, to wait
    // for non-daemon threads before it finalizes.
    nb::object threading = py::import("threading");
    nb::object wait_for_threads = threading.attr("_shutdown");
    auto shutdown = [wait_for_threads]() {
        try {
            // A script that failed waits for no callback; its links would
            // keep it alive.
            if (script_failed()) close_live_links();
            wait_for_threads();
        } catch (nb::python_error& e) {
            if (!e.matches(PyExc_KeyboardInterrupt)) throw;
            close_live_links();
            Py_AtExit(end_by_sigint);  // not as if the script had ended well
            // The interpreter no longer waits for the link threads; one that
            // it parks before it has dropped its target still holds its link
            // and all the link reaches. That is no leak of the bindings, yet
            // nanobind would list it all at finalization.
            nb::set_leak_warnings(false);
        }
    };
    threading.attr("_shutdown") = nb::cpp_function(std::move(shutdown), nb::name("_shutdown"));
}

}  // namespace velmora::streamlink
