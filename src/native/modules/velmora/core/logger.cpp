// One text log per client. Callers log from any thread, inside their own
// error handling, so `log` hands the line to a writer thread and never fails.
#include <memory>
#include <mutex>
#include <vector>

#include "core/log_writer.hpp"
#include "py/common.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/guard.hpp"
#include "py/leak_report.hpp"
#include "py/module_state.hpp"
#include "py/operation.hpp"
#include "py/text.hpp"
#include "py/threads.hpp"

using namespace nb::literals;
namespace py = velmora::py;

namespace {

using velmora::LogWriter;

// Logs still open, so that what was logged reaches the file when a script
// exits without closing them.
class OpenLogs {
public:
    void add(const std::shared_ptr<LogWriter>& writer) {
        std::lock_guard lock(mutex_);
        std::erase_if(writers_, [](const auto& w) { return w.expired(); });
        writers_.push_back(writer);
    }

    void close_all() {
        std::vector<std::shared_ptr<LogWriter>> open;
        {
            std::lock_guard lock(mutex_);
            for (const auto& w : writers_)
                if (auto writer = w.lock()) open.push_back(std::move(writer));
            writers_.clear();
        }
        for (const auto& writer : open) writer->close();
    }

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<LogWriter>> writers_;
};

// The module's state, never destroyed (static destruction runs after the
// interpreter has gone): the open logs and the target of the direct path,
// set once at module init (its references are never released).
struct LoggerModule {
    OpenLogs open_logs;
    py::OwnMethod log_method;  // what the engines' direct path checks
};
LoggerModule& state = py::module_state<LoggerModule>();

struct BackgroundLogger {
    std::shared_ptr<LogWriter> writer;
};

// str(obj) as UTF-8 for the log, read in place where the text holds it. An
// object whose str() fails is named instead; text that UTF-8 cannot carry
// (lone surrogates) is kept escaped. Only KeyboardInterrupt and SystemExit
// get through.
class LineText {
public:
    explicit LineText(nb::handle obj) {
        text_ = PyUnicode_CheckExact(obj.ptr()) ? nb::borrow(obj) : nb::steal(PyObject_Str(obj.ptr()));
        if (text_.is_valid()) {
            Py_ssize_t size = 0;
            if (const char* data = PyUnicode_AsUTF8AndSize(text_.ptr(), &size)) {
                utf8_ = {data, size_t(size)};
                return;
            }
            PyErr_Clear();
            text_ = nb::steal(PyUnicode_AsEncodedString(text_.ptr(), "utf-8", "backslashreplace"));
            if (text_.is_valid()) {
                utf8_ = {PyBytes_AS_STRING(text_.ptr()), size_t(PyBytes_GET_SIZE(text_.ptr()))};
                return;
            }
        }
        py::clear_error_of(PyExc_Exception);
        unprintable_ = std::string("<unprintable ") + Py_TYPE(obj.ptr())->tp_name + " object>";
        utf8_ = unprintable_;
    }

    std::string_view utf8() const { return utf8_; }

private:
    nb::object text_;  // what utf8_ points into
    std::string unprintable_;
    std::string_view utf8_;
};

// A path argument (text or os.PathLike) in the file system's encoding.
std::string fs_path(nb::handle path) {
    PyObject* bytes = nullptr;
    int converted = PyUnicode_FSConverter(path.ptr(), &bytes);  // a converter: 0 is failure, its error set
    py::status(converted ? 0 : -1);
    nb::object owned = nb::steal(bytes);
    return {PyBytes_AS_STRING(bytes), (size_t)PyBytes_GET_SIZE(bytes)};
}

[[noreturn]] void raise_os_error(const velmora::LogOpenError& e) {
    nb::object filename =
        py::owned(PyUnicode_DecodeFSDefaultAndSize(e.path.data(), (Py_ssize_t)e.path.size()));
    // OSError picks the subclass of the code (FileNotFoundError, PermissionError, ...).
    py::raise(
        nb::handle(PyExc_OSError)(nb::int_(e.code().value()), nb::str(e.code().message().c_str()), filename));
}

// A bound in bytes that the class carries, read when a log opens, so that a
// script sets it once for the logs of every client.
size_t bound_setting(nb::handle cls, const char* name) {
    nb::object value = cls.attr(name);
    // A huge number stands for no bound.
    Py_ssize_t bytes = py::checked_result(PyNumber_AsSsize_t(value.ptr(), nullptr), -1);
    if (bytes < 1) {
        py::raise_format(PyExc_ValueError, "%s must be a positive number of bytes", name);
    }
    return size_t(bytes);
}

void init_logger(nb::pointer_and_handle<BackgroundLogger> self, nb::handle folder, nb::handle log_file_name) {
    std::string dir = fs_path(folder), file = fs_path(log_file_name);
    nb::handle cls = self.h.type();
    velmora::LogBounds bounds{.file_bytes = bound_setting(cls, "max_bytes"),
                              .line_bytes = bound_setting(cls, "max_line_bytes")};
    std::shared_ptr<LogWriter> writer;
    try {
        // Creating the folder and file touches the disk.
        writer = velmora::py::without_gil([&] { return std::make_shared<LogWriter>(dir, file, bounds); });
    } catch (const velmora::LogOpenError& e) {
        raise_os_error(e);
    }
    state.open_logs.add(writer);
    new (self.p) BackgroundLogger{std::move(writer)};
}

void log_line(BackgroundLogger& self, nb::handle message) {
    if (self.writer->closed()) return;
    self.writer->log(LineText(message).utf8());
}

py::Direct log_directly(PyObject* logger, PyObject* message) {
    if (!state.log_method.reaches(logger)) return py::Direct::call_python;
    return py::run_entry([&] { log_line(*nb::inst_ptr<BackgroundLogger>(logger), message); });
}

void close_log(BackgroundLogger& self) {
    if (velmora::py::interpreter_finalizing()) {
        self.writer->close();  // no GIL hand-over while the interpreter is going away
        return;
    }
    velmora::py::without_gil([&] { self.writer->close(); });
}

}  // namespace

NB_MODULE(logger, m) {
    velmora::py::quiet_leak_report_of_parked_threads();
    // The client modules take every public name of this module and use the
    // standard `os` (working directory) and `queue` (reply queues) by these
    // names without importing them.
    m.attr("os") = velmora::py::import("os");
    m.attr("queue") = velmora::py::import("queue");

    nb::class_<BackgroundLogger> cls(
        m, "BackgroundLogger", "A text log in `folder`: one line per `log` call, written in the background.");
    const velmora::LogBounds bounds;
    cls.attr("max_bytes") = bounds.file_bytes;
    cls.attr("max_line_bytes") = bounds.line_bytes;
    velmora::py::def_init(cls, &init_logger, "folder"_a, "log_file_name"_a = "log.txt",
                          "Opens `folder/log_file_name` for appending, creating the folder when missing. "
                          "Past `max_bytes` the file rolls over to `log_file_name + '.1'`, replacing the "
                          "one before; a line's text beyond `max_line_bytes` is left out, and the line "
                          "says how much. Lines that come faster than the file takes them wait in memory up "
                          "to a bound; past it they are left out, and a line says how many.");
    velmora::py::def_method(
        cls, "log", &log_line, "message"_a.none(),
        "Appends one line: the local time and str(message), control characters escaped. Never raises.");
    velmora::py::def_method(cls, "close", &close_log,
                            "Writes what is queued and closes the file. Later calls do nothing.");

    // Client engines log through this without calling `log` from Python.
    state.log_method.learn(cls, "log");
    velmora::py::publish_entry(m, velmora::py::kLogEntry, reinterpret_cast<void*>(&log_directly));

    // Scripts that never close their logs still get every line written.
    velmora::py::import("atexit").attr("register")(
        velmora::py::function([] { state.open_logs.close_all(); }));
}
