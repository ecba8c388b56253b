/*
 * Runs a link's Python callbacks and routes what they raise. Each call goes through py::call_user
 * with a failure handler that passes the error to on_error, and the link-thread variant also
 * catches what on_error lets out.
 */
#include "modules/velmora/core/streamlink/callbacks.hpp"

#include "py/errors.hpp"
#include "py/guard.hpp"
#include "py/thread_end.hpp"
#include "py/threads.hpp"

namespace velmora::streamlink {
namespace {

bool is_set(nb::handle callback) {
    // None is tested first because the truth test below can run the object's own __bool__, which
    // may raise.
    if (callback.is_none()) return false;
    int truth = py::status(PyObject_IsTrue(callback.ptr()));
    return truth == 1;
}

}  // namespace

void call_guarded(const Attributes& link, nb::handle callback, PyObject* const* args, size_t nargs) {
    nb::object target = nb::borrow(callback);  // the call may drop the caller's reference
    py::call_user(
        target,
        [&] {
            // The truth test sits inside the body given to call_user, so an error from it is
            // handled like one from the call itself.
            if (is_set(target)) py::call_parking_array(target, args, nargs);
        },
        [&](const py::Failure& raised) { report_to_on_error(link, raised.error); });
}

void report_to_on_error(const Attributes& link, nb::handle error) {
    nb::object on_error = link.get(Attr::on_error);
    if (!is_set(on_error)) return;
    py::tell(on_error, error);
}

void call_on_link_thread(const Attributes& link, Attr callback, std::initializer_list<PyObject*> args) {
    try {
        call_guarded(link, link.get(callback), args.begin(), args.size());
    } catch (nb::python_error& e) {
        // KeyboardInterrupt and SystemExit do not derive from Exception, so they leave the
        // thread's body here.
        if (!e.matches(PyExc_Exception)) throw;
        py::report_unraisable(e.value(), link.get(Attr::on_error));
    }
}

}  // namespace velmora::streamlink
