// Request budget of a client: at most `countm_max` requests per window of
// `minute_MAX` milliseconds, each decision traced on standard output.
#include <nanobind/stl/optional.h>

#include <optional>

#include "core/fixed_window.hpp"
#include "py/common.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/leak_report.hpp"
#include "py/operation.hpp"

using namespace nb::literals;
namespace py = velmora::py;
using velmora::FixedWindowCounter;

namespace {

using State = FixedWindowCounter::State;

// int() of a limit or window as the login reply gives it: whole numbers,
// their texts, and floats (truncated).
int64_t whole_number(nb::handle value) {
    nb::object number = py::owned(PyNumber_Long(value.ptr()));
    long long whole = py::checked_result(PyLong_AsLongLong(number.ptr()), -1);  // OverflowError
    return whole;
}

// "ms : <elapsed> count = <count>": the elapsed time is the integer 0 in the
// call that opened the window, else its float text.
nb::str trace_line(const FixedWindowCounter::Decision& d) {
    nb::object elapsed = d.opened ? nb::object(nb::int_(0)) : nb::object(nb::float_(d.elapsed_ms));
    nb::object line =
        py::owned(PyUnicode_FromFormat("ms : %S count = %lld", elapsed.ptr(), (long long)d.count));
    return nb::borrow<nb::str>(line);
}

void init_limiter(FixedWindowCounter* self, nb::handle countm_max, nb::handle minute_max) {
    new (self) FixedWindowCounter(whole_number(countm_max), whole_number(minute_max));
}

bool check_count_by_minute(nb::pointer_and_handle<FixedWindowCounter> self) {
    auto decision = self.p->check();
    // The trace goes through the instance's onTracem, so it can be replaced.
    if (decision.limited) py::call_parking(self.h.attr("onTracem"), trace_line(decision));
    return decision.allowed;
}

// The budget check for client engines, while `check_count_by_minute` is this one.
py::OwnMethod own_check;

py::Direct check_count_directly(PyObject* limiter, bool* allowed) {
    if (!own_check.reaches(limiter)) return py::Direct::call_python;
    return py::run_entry([&] {
        *allowed = check_count_by_minute({nb::inst_ptr<FixedWindowCounter>(limiter), nb::handle(limiter)});
    });
}

// print(message) in one write, so lines of two threads never run together.
void on_trace(nb::handle, nb::handle message) {
    PyObject* out = PySys_GetObject("stdout");  // looked up now: it may be redirected
    if (!out || out == Py_None) return;
    nb::object line = py::owned(PyUnicode_FromFormat("%S\n", message.ptr()));
    py::call_parking(nb::handle(out).attr("write"), line);
}

// A `State` member as a read-write attribute of the limiter.
template <auto Member, typename Convert>
void state_attribute(nb::class_<FixedWindowCounter>& cls, const char* name, Convert convert) {
    cls.def_prop_rw(name, py::parking_callable([](const FixedWindowCounter& c) { return c.state().*Member; }),
                    py::parking_callable([convert](FixedWindowCounter& c, nb::handle value) {
                        auto converted = convert(value);
                        c.update([&](State& s) { s.*Member = converted; });
                    }),
                    nb::arg("value").none());
}

std::optional<double> optional_ms(nb::handle value) {
    if (value.is_none()) return std::nullopt;
    double ms = py::checked_result(PyFloat_AsDouble(value.ptr()), -1.0);
    return ms;
}

}  // namespace

NB_MODULE(limiter, m) {
    velmora::py::quiet_leak_report_of_parked_threads();
    nb::class_<FixedWindowCounter> cls(m, "Limiter", nb::dynamic_attr(),
                                       "Counts requests in fixed windows of `minute_MAX` milliseconds.");
    velmora::py::def_init(cls, &init_limiter, "countm_max"_a, "minute_MAX"_a);
    velmora::py::def_method(
        cls, "check_count_by_minute", &check_count_by_minute,
        "True when one more request may go out now (and counts it), false when the window is full.");
    own_check.learn(cls, "check_count_by_minute");
    py::publish_entry(m, py::kCheckCountEntry,
                      reinterpret_cast<void*>(py::CheckCountEntry(&check_count_directly)));
    velmora::py::def_method(cls, "onTracem", &on_trace, "message"_a.none(),
                            "Writes `message` and a line break to standard output.");
    state_attribute<&State::limit>(cls, "_Countm_MAX", whole_number);
    state_attribute<&State::window_ms>(cls, "_minute_MAX", whole_number);
    state_attribute<&State::count>(cls, "_Countm", whole_number);
    state_attribute<&State::start_ms>(cls, "_start_time", optional_ms);
}
