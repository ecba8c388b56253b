// The turns of logouts and the logins they end, per facade.
#include <unordered_map>

#include "modules/velmora/velmora/facade.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"

namespace velmora::facade {

namespace {

// The logout closing a facade's clients: the thread it runs on, and the event
// it sets once done.
struct Closing {
    unsigned long thread;
    nb::object done;
};

// Heap-held for the process: they hold Python objects, which no static
// destructor may release once the interpreter has gone.
std::unordered_map<PyObject*, Closing>& closing() {
    static auto* facades = new std::unordered_map<PyObject*, Closing>;
    return *facades;
}
std::unordered_multimap<PyObject*, bool*>& logins() {
    static auto* watches = new std::unordered_multimap<PyObject*, bool*>;
    return *watches;
}

bool on_a_link_thread() {
    static py::OnLinkThreadEntry entry = nullptr;
    if (!entry)
        entry = reinterpret_cast<py::OnLinkThreadEntry>(
            py::published_entry("velmora.core.streamlink", py::kOnLinkThreadEntry));
    return entry();
}

}  // namespace

LogoutTurn::LogoutTurn(nb::handle facade) : facade_(facade.ptr()), taken_(false) {
    // Made first: it runs Python code, which may let another logout in.
    nb::object done = py::import("threading").attr("Event")();
    taken_ = closing().try_emplace(facade_, Closing{PyThread_get_thread_ident(), std::move(done)}).second;
}

LogoutTurn::~LogoutTurn() {
    if (!taken_) return;
    auto entry = closing().find(facade_);
    nb::object done = std::move(entry->second.done);
    closing().erase(entry);
    // An error on its way out (a close that failed) stays as it is.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* set = PyObject_CallMethod(done.ptr(), "set", nullptr);
    if (set)
        Py_DECREF(set);
    else
        PyErr_Clear();
    PyErr_Restore(type, value, traceback);
}

bool wait_for_logouts(nb::handle facade) {
    for (auto entry = closing().find(facade.ptr()); entry != closing().end();
         entry = closing().find(facade.ptr())) {
        // Copied: the checks below may run Python code, and the entry go.
        Closing logout = entry->second;
        if (logout.thread == PyThread_get_thread_ident() || on_a_link_thread()) return false;
        py::call_parking(logout.done.attr("wait"));
    }
    return true;
}

LoginWatch::LoginWatch(nb::handle facade)
    : facade_(facade.ptr()), logged_out_(closing().find(facade_) != closing().end()) {
    logins().emplace(facade_, &logged_out_);
}

LoginWatch::~LoginWatch() {
    auto [first, last] = logins().equal_range(facade_);
    for (auto it = first; it != last; ++it)
        if (it->second == &logged_out_) {
            logins().erase(it);
            break;
        }
}

void LoginWatch::tell_logged_out(nb::handle facade) {
    auto [first, last] = logins().equal_range(facade.ptr());
    for (auto it = first; it != last; ++it) *it->second = true;
}

}  // namespace velmora::facade
