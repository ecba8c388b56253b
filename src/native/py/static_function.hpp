// Class-level operations of plain classes: a C++ function bound as a
// staticmethod, so it is called on the class and never receives an instance.
#pragma once

#include <utility>

#include "py/common.hpp"
#include "py/errors.hpp"

namespace velmora::py {

template <typename Func, typename... Extra>
void def_static(nb::handle cls, const char* name, Func&& f, const Extra&... extra) {
    nb::object fn = nb::cpp_function(std::forward<Func>(f), nb::scope(cls), nb::name(name), extra...);
    nb::object method = owned(PyStaticMethod_New(fn.ptr()));
    nb::setattr(cls, name, method);
}

}  // namespace velmora::py
