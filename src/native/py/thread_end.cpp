#include "py/thread_end.hpp"

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace velmora::py {

void park_until_exit() {
#if defined(__SANITIZE_ADDRESS__)
    // An unwind by pthread_exit tells AddressSanitizer nothing (a throw
    // does): the frames it skipped would keep their guard zones on the
    // stack this thread now uses.
    __asan_handle_no_return();
#endif
    for (;;) ::pause();
}

namespace {

nb::object result_of(PyObject* result) {
    if (!result) throw nb::python_error();
    return nb::steal(result);
}

}  // namespace

nb::object call_parking_array(nb::handle callable, PyObject* const* args, size_t nargs) {
    return result_of(
        parking_if_ended([&] { return PyObject_Vectorcall(callable.ptr(), args, nargs, nullptr); }));
}

nb::object call_parking_tuple(nb::handle callable, nb::handle args, nb::handle kwargs) {
    return result_of(parking_if_ended([&] {
        return args.is_valid() ? PyObject_Call(callable.ptr(), args.ptr(), kwargs.ptr())
                               : PyObject_VectorcallDict(callable.ptr(), nullptr, 0, kwargs.ptr());
    }));
}

nb::object next_parking(nb::handle iterator) {
    PyObject* item = parking_if_ended([&] { return PyIter_Next(iterator.ptr()); });
    if (!item && PyErr_Occurred()) throw nb::python_error();
    return nb::steal(item);
}

nb::object getattr_parking(nb::handle obj, const char* name) {
    return result_of(parking_if_ended([&] { return PyObject_GetAttrString(obj.ptr(), name); }));
}

}  // namespace velmora::py
