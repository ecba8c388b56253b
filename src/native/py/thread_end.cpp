#include "py/thread_end.hpp"

#include <unistd.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace velmora::py {

void park_until_exit() {
#if defined(__SANITIZE_ADDRESS__)
    // An unwind by pthread_exit tells AddressSanitizer nothing (a throw
    // does): the frames it skipped keep their guard zones on the stack this
    // thread uses now, and its own clearing would write its locals there.
    // A window below this frame is cleared first, then the whole stack.
    constexpr std::size_t kWindow = 64 * 1024;
    auto* here = static_cast<char*>(__builtin_frame_address(0));
    __asan_unpoison_memory_region(here - kWindow, kWindow);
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

nb::object call_parking_keywords(nb::handle callable,
                                 std::initializer_list<std::pair<const char*, nb::handle>> keywords) {
    nb::dict named;
    for (const auto& [name, value] : keywords) named[name] = value;
    return call_parking_tuple(callable, nb::handle(), named);
}

nb::object next_parking(nb::handle iterator) {
    PyObject* item = parking_if_ended([&] { return PyIter_Next(iterator.ptr()); });
    if (!item && PyErr_Occurred()) throw nb::python_error();
    return nb::steal(item);
}

nb::object getattr_parking(nb::handle obj, const char* name) {
    return result_of(parking_if_ended([&] { return PyObject_GetAttrString(obj.ptr(), name); }));
}

void release_parking(nb::object& obj) {
    PyObject* held = obj.release().ptr();
    parking_if_ended([held] { Py_XDECREF(held); });
}

}  // namespace velmora::py
