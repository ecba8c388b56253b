// A thread the interpreter ends while it finalizes. Once finalizing, the
// interpreter ends every other thread that takes the GIL back (the user's
// daemon threads) with pthread_exit, which unwinds the thread's stack. Inside
// the package that unwind must not go on: its destructors would touch Python
// objects without the GIL, and the frames above (nanobind's dispatch, a
// noexcept entry) would swallow it and run on without the GIL, or abort. Such
// a thread parks where it stands instead, until the process ends.
//
// Two places stop the unwind: where the interpreter enters the package
// (py::parking_callable, py::ran_or_set_error) and where the package calls
// back into Python code that can hand the GIL over (the calls below): a call
// that runs Python code for long (a web request, a user's callback, a write
// to a stream, a join) is where a finalizing interpreter meets a thread most
// often, but any Python code will do, however short: a library's property
// or encoder, or a finalizer that releasing a reference runs. The frames
// between the entry and such a call own references, which the unwind would
// drop without the GIL while the finalizing thread frees the same objects.
#pragma once

#include <cxxabi.h>

#include <array>
#include <initializer_list>
#include <utility>

#include "py/common.hpp"

namespace velmora::py {

[[noreturn]] void park_until_exit();

// Runs `body`; a thread the interpreter ends inside it parks here. Nothing
// between the interpreter and this catch may own anything with a destructor:
// the unwind would run it first. The handler binds no object (the unwind
// carries none, which UndefinedBehaviorSanitizer would report as a null
// reference), and must not be inlined into a caller that it would check.
template <typename Body>
__attribute__((no_sanitize("null"), noinline)) decltype(auto) parking_if_ended(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (abi::__forced_unwind&) {
        park_until_exit();
    }
}

// GIL held. Calls into Python code: `callable(*args)` with the arguments
// given, from an array, or as a tuple and a dict of keywords (either may be
// null). They return the result, or raise what the call raised; a thread the
// interpreter ends inside the call parks at it.
nb::object call_parking_array(nb::handle callable, PyObject* const* args, size_t nargs);
nb::object call_parking_tuple(nb::handle callable, nb::handle args, nb::handle kwargs = nb::handle());
// `callable(**keywords)`: a record made through its class runs the class's
// own Python `__init__`.
nb::object call_parking_keywords(nb::handle callable,
                                 std::initializer_list<std::pair<const char*, nb::handle>> keywords);
template <typename... Args>
nb::object call_parking(nb::handle callable, Args... args) {
    std::array<PyObject*, sizeof...(Args)> array{nb::handle(args).ptr()...};
    return call_parking_array(callable, array.data(), array.size());
}

// GIL held. next(iterator): the next item, or an invalid object at the end;
// raises what the iterator raised. Parks as the calls above.
nb::object next_parking(nb::handle iterator);

// GIL held. `obj.name`, where reading it runs Python code (a property that
// reads or decodes). Parks as the calls above.
nb::object getattr_parking(nb::handle obj, const char* name);

// GIL held. Lets go of `obj` (left empty), whose release may run Python code:
// a finalizer, as a web reply's closes its connection. A destructor must not
// be where that code runs, for a thread the interpreter ends in it could not
// park: the unwind would leave a function that may not throw, and abort.
void release_parking(nb::object& obj);

}  // namespace velmora::py
