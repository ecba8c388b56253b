#include "modules/velmora/core/streamlink/script_exit.hpp"

#include <csignal>
#include <unordered_map>
#include <utility>
#include <vector>

#include "modules/velmora/core/streamlink/stream_link.hpp"
#include "py/leak_report.hpp"
#include "py/operation.hpp"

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

// The outermost frame of the script's main thread, as last seen when a link
// started (a new reference, or null). Guarded by the GIL; never destroyed, as
// live_links, and dropped before the interpreter finalizes.
PyObject*& script_frame() {
    static PyObject* frame = nullptr;
    return frame;
}

// Whether the script's outermost frame, which has ended, ended by raising. A
// frame that returns ends on a return instruction; one that an exception
// leaves ends on the instruction that raised or passed it on.
bool ended_by_raising(nb::handle frame) {
    static const int kReturn = nb::cast<int>(py::import("opcode").attr("opmap")["RETURN_VALUE"]);
    nb::bytes code = nb::borrow<nb::bytes>(frame.attr("f_code").attr("co_code"));
    auto last = nb::cast<Py_ssize_t>(frame.attr("f_lasti"));
    if (last < 0 || size_t(last) >= code.size()) return false;
    return static_cast<unsigned char>(code.c_str()[last]) != kReturn;
}

// The script's main thread ended with an exception it did not catch, and the
// interpreter exits with that exception's status once finalized (by SIGINT
// for a Ctrl-C). It keeps every such exception but SystemExit as
// sys.last_value; a SystemExit (sys.exit) it drops once it has printed its
// text, so only the script's frame tells that the script asked to end.
bool script_failed() {
    nb::object frame = nb::steal(std::exchange(script_frame(), nullptr));
    if (!nb::getattr(py::import("sys"), "last_value", nb::none()).is_none()) return true;
    return frame.is_valid() && ended_by_raising(frame);
}

// Runs once the interpreter is finalized (its output flushed): the process
// ends as one whose script a Ctrl-C stopped, by SIGINT.
void end_by_sigint() {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

// sys._current_frames(), with the collector off. It holds the interpreter's
// lock on its thread list while it makes frame objects; a collection that
// one of them set off could run Python code (a finalizer, a weak reference's
// callback) and so hand the GIL to a thread that is ending, which then waits
// for that lock holding the GIL, while this thread waits for the GIL: both
// for good. With the collector off nothing in the call lets the GIL go.
nb::object current_frames() {
    nb::object read = py::import("sys").attr("_current_frames");
    struct CollectorOff {
        bool was_on = PyGC_Disable() != 0;
        ~CollectorOff() {
            if (was_on) PyGC_Enable();
        }
    } off;
    return read();
}

}  // namespace

void link_started(const StreamLink* link, PyObject* self) { live_links()[link] = self; }

void note_script_frame() {
    nb::object main = py::import("threading").attr("main_thread")();
    nb::object frames = current_frames();
    nb::object frame = frames.attr("get")(main.attr("ident"));
    if (frame.is_none()) return;  // the main thread runs no Python code
    for (nb::object outer = frame.attr("f_back"); !outer.is_none(); outer = frame.attr("f_back"))
        frame = outer;
    Py_XSETREF(script_frame(), frame.release().ptr());
}

void link_stopped(const StreamLink* link) { live_links().erase(link); }

void close_links_when_script_raises_or_exit_is_interrupted() {
    // Installed first, so its wrapper is the inner one: it sees the wait
    // interrupted before the links close.
    py::quiet_leak_report_of_parked_threads();
    // The interpreter calls threading._shutdown, looked up by name, to wait
    // for non-daemon threads before it finalizes.
    nb::object threading = py::import("threading");
    nb::object wait_for_threads = threading.attr("_shutdown");
    auto shutdown = [wait_for_threads]() {
        try {
            // A script that failed or asked to end waits for no callback;
            // its links would keep it alive.
            if (script_failed()) close_live_links();
            wait_for_threads();
        } catch (nb::python_error& e) {
            if (!e.matches(PyExc_KeyboardInterrupt)) throw;
            close_live_links();
            Py_AtExit(end_by_sigint);  // not as if the script had ended well
        }
    };
    threading.attr("_shutdown") = py::function(std::move(shutdown), nb::name("_shutdown"));
}

}  // namespace velmora::streamlink
