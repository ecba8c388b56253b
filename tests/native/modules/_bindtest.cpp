// A small module that exercises the shared binding helpers from pytest.
#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

#include "py/gil.hpp"
#include "py/guard.hpp"
#include "py/record.hpp"
#include "py/star_import.hpp"
#include "py/thread_end.hpp"
#include "py/threads.hpp"

namespace py = velmora::py;

namespace {

constexpr py::Field kPointFields[] = {
    {"ok", "bool"},
    {"error", "str", "''"},
    {"data", "object", "None"},
    {"tags", "list", "[]"},
};

constexpr py::Field kDefaultFields[] = {{"items", "list", "[1, 2]"}, {"table", "dict", "{'a': 1}"}};

constexpr py::Field kRowFields[] = {{"a", "str"}, {"b", "str"}, {"c", "str"}};

// A frame of the package's: says so on standard error when it is left other
// than by returning (its thread unwound, its destructors run).
struct WatchedFrame {
    bool returned = false;
    ~WatchedFrame() {
        if (!returned) std::fputs("watched frame: left without returning\n", stderr);
    }
};

// Leaked on purpose: Python objects must not be released by static destructors.
py::RecordType &point_type = *new py::RecordType, &row_type = *new py::RecordType,
               &keyed_type = *new py::RecordType, &plain_type = *new py::RecordType;

}  // namespace

NB_MODULE(_bindtest, m) {
    point_type = py::RecordType::define(m, {"Point", "A response-like record.", kPointFields});

    row_type = py::RecordType::define(m, {"Row", nullptr, kRowFields});
    row_type.init([](nb::handle self, nb::handle row) {
        py::require_exact_type(row, &PyList_Type, "Row needs a list");
        row_type.fill_from_sequence(self, row);
    });

    keyed_type = py::RecordType::define(m, {"Keyed", nullptr, kRowFields});
    keyed_type.init([](nb::handle self, nb::handle d) {
        py::require_exact_type(d, &PyDict_Type, "Keyed needs a dict");
        keyed_type.fill_from_dict(self, d);
    });

    plain_type = py::RecordType::define(m, {"Plain", nullptr, kPointFields, /*dataclass=*/false});
    py::RecordType::define(m, {"Defaults", nullptr, kDefaultFields});
    py::RecordType::define(m, {"PlainDefaults", nullptr, kDefaultFields, /*dataclass=*/false});

    m.def("make_point", [](nb::object ok, nb::object error) {
        return point_type.make({ok, error, nb::none(), nb::list()});
    });

    m.def("star_import", [](nb::module_ target, const char* source) { py::star_import(target, source); });

    m.def("guard", [](nb::object body) -> nb::object {
        auto failure = py::guard([&] { body(); });
        if (!failure) return nb::none();
        return nb::make_tuple(failure->error, nb::str(failure->text.c_str()));
    });
    m.def("guard_cpp", [](int kind) -> nb::object {
        auto failure = py::guard([&] {
            if (kind == 0) throw nb::value_error("bad value");
            if (kind == 2) throw std::invalid_argument("a field holds the separator");
            if (kind == 3) throw std::out_of_range("past the end");
            if (kind == 4) throw std::runtime_error("no file \xff\xfe here");
            throw std::runtime_error("engine fault");
        });
        return nb::make_tuple(failure->error, nb::str(failure->text.c_str()));
    });

    m.def("run_in_thread", [](nb::object fn) {
        return py::start_thread([fn]() {
            nb::object result = fn();
            (void)result;
        });
    });
    // Waits `seconds` without the GIL; says so on standard error when its
    // frame is left other than by returning (its thread unwound).
    m.def("wait_without_gil", [](double seconds) {
        WatchedFrame frame;
        py::without_gil([&] { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
        frame.returned = true;
    });
    // Calls `callback` as the package calls a user's callback.
    m.def("call_back", [](nb::handle callback) {
        WatchedFrame frame;
        py::call_parking(callback);
        frame.returned = true;
    });
    // Hands a reference to the one object of `holder` (a list) to a thread
    // that drops it without the GIL, while this thread keeps the GIL and the
    // only other reference. Answers (done, deferred): the drop is done (not
    // waiting for the GIL beyond `seconds`), and the dropped reference was
    // left for the interpreter's turn, not released there without the GIL.
    m.def("drop_on_another_thread", [](nb::list holder, double seconds) {
        nb::object kept = holder.attr("pop")();
        auto ref = std::make_shared<py::AnyThreadRef>(kept);
        auto dropped = std::async(std::launch::async, [ref = std::move(ref)]() mutable { ref.reset(); });
        bool done = dropped.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
        if (!done) std::thread([dropped = std::move(dropped)] {}).detach();  // not waited for here
        bool deferred = Py_REFCNT(kept.ptr()) == 2;  // ours and the dropped one, still counted
        return nb::make_tuple(done, deferred);
    });
    m.def("join_unless_current", [](nb::handle t) { return py::join_unless_current(t); });
    m.def("report_unraisable",
          [](nb::handle error, nb::handle context) { py::report_unraisable(error, context); });
}
