// Compiled operations that present themselves as the interpreter's own
// functions: `__doc__` is the help text alone, `inspect.signature` and
// `help()` show the parameters, defaults and annotation texts, the function
// carries `__annotations__`, `__name__`, `__qualname__` and `__module__`, a
// wrong call fails with the interpreter's own words ("takes 1 positional
// argument but 2 were given", "missing 1 required positional argument: 'x'",
// "got an unexpected keyword argument 'y'"), and a method read from an
// instance is a real bound method, equal to another when function and
// instance are.
//
// An operation is defined like a nanobind function: the C++ callable and its
// extras (`nb::arg` names and defaults, the help text), plus the annotation
// map as `Annotated{...}`. The interpreter-facing object binds arguments by
// name and default, then hands them by position to the nanobind function
// built from the callable, so casting and error translation stay nanobind's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "py/common.hpp"
#include "py/errors.hpp"
#include "py/thread_end.hpp"

namespace velmora::py {

// One entry of an operation's annotation map: a parameter name (or "return")
// and the annotation text shown for it.
struct Annotation {
    const char* name;
    const char* text;
};

// The annotation map of an operation, in the order `__annotations__` lists
// it. Parameters left out carry no annotation; an operation without it has
// an empty map.
struct Annotated {
    Annotated(std::initializer_list<Annotation> entries) : entries(entries) {}
    std::vector<Annotation> entries;
};

// How an operation is reached.
enum class Placement {
    method,         // an attribute of a class, called on an instance (first parameter `self`)
    static_method,  // an attribute of a class, called on the class or an instance
    function,       // an attribute of a module
};

// What an operation shows of itself, gathered from the extras of its definition.
struct OperationFace {
    struct Param {
        const char* name;
        nb::object fallback;  // the default, or null: required
    };
    const char* name = nullptr;
    const char* doc = nullptr;
    std::vector<Param> params;  // after `self`
    nb::dict annotations;     // `__annotations__`: texts, or type objects where an operation publishes those
    int var_positional = -1;  // index into params of `*args`, or -1
};

namespace detail {

// The parameter types of a callable, as a tuple.
template <typename F>
struct parameters_of : parameters_of<decltype(&std::remove_cvref_t<F>::operator())> {};
template <typename R, typename... A>
struct parameters_of<R (*)(A...)> {
    using type = std::tuple<A...>;
};
template <typename R, typename... A>
struct parameters_of<R(A...)> : parameters_of<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct parameters_of<R (C::*)(A...) const> : parameters_of<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct parameters_of<R (C::*)(A...)> : parameters_of<R (*)(A...)> {};

// Where `nb::args` sits among the parameters after the first `skip`, or -1.
template <typename Tuple, size_t skip>
constexpr int var_positional_index() {
    return []<size_t... I>(std::index_sequence<I...>) {
        int found = -1;
        ((I >= skip && std::is_same_v<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>, nb::args>
              ? (found = int(I - skip))
              : 0),
         ...);
        return found;
    }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

inline void gather(OperationFace& face, const char* doc) { face.doc = doc; }
inline void gather(OperationFace& face, const Annotated& a) {
    for (const Annotation& entry : a.entries) face.annotations[entry.name] = nb::str(entry.text);
}
template <uint32_t F, bool L>
void gather(OperationFace& face, const nb::arg_t<F, L>& a) {
    face.params.push_back({a.name_, nb::object()});
}
template <uint32_t F, bool L>
void gather(OperationFace& face, const nb::arg_v_t<F, L>& a) {
    face.params.push_back({a.name_, a.value});
}
template <typename Extra>
void gather(OperationFace&, const Extra&) {}

// Parameters defined without `nb::arg` are named as nanobind names them.
void name_by_position(OperationFace& face, size_t count);

// Routes calls of the nanobind class `cls` through the argument binding of
// its `__init__` operation (a plain class does that by itself).
void bind_class_calls(nb::handle cls);

// Extras the nanobind function takes too: everything but the help text and
// the annotation map, which only the operation shows.
template <typename Extra>
auto for_nanobind(const Extra& extra) {
    if constexpr (std::is_convertible_v<const Extra&, const char*> || std::is_same_v<Extra, Annotated>)
        return std::tuple<>();
    else
        return std::tuple<const Extra&>(extra);
}

// `f` behind a call that takes `A...` and gives what `f` gives.
template <typename Func, typename... A>
auto parking_callable_of(Func f, std::tuple<A...>*) {
    using Result = std::invoke_result_t<const Func&, A...>;
    return [f = std::move(f)](A... args) -> Result {
        return parking_if_ended([&]() -> Result { return f(std::forward<A>(args)...); });
    };
}

}  // namespace detail

// `f` as the interpreter enters it: the same parameters and result, and a
// thread the interpreter ends inside it parks there (py/thread_end.hpp),
// before nanobind's dispatch, which would swallow the unwind, can see it.
// Every C++ function the package hands to Python is entered through one.
template <typename Func>
auto parking_callable(Func&& f) {
    using Params = typename detail::parameters_of<std::remove_reference_t<Func>>::type;
    return detail::parking_callable_of(std::decay_t<Func>(std::forward<Func>(f)),
                                       static_cast<Params*>(nullptr));
}

// The nanobind function of `f` and its extras, entered as above.
template <typename Func, typename... Extra>
nb::object function(Func&& f, const Extra&... extra) {
    return nb::cpp_function(parking_callable(std::forward<Func>(f)), extra...);
}

// The operation made of `face` that calls `target` (a nanobind function, or
// any callable) with its arguments bound by position, defaults filled in.
nb::object new_operation(Placement placement, nb::handle scope, OperationFace face, nb::object target);

// The operation `name` of `scope` (a class, or a module for
// Placement::function), built from `f` and its extras; not yet set on scope.
template <Placement placement, typename Func, typename... Extra>
nb::object operation(nb::handle scope, const char* name, Func&& f, const Extra&... extra) {
    using Params = typename detail::parameters_of<std::remove_reference_t<Func>>::type;
    constexpr bool method = placement == Placement::method;
    OperationFace face;
    face.name = name;
    (detail::gather(face, extra), ...);
    if (face.params.empty()) detail::name_by_position(face, std::tuple_size_v<Params> - (method ? 1 : 0));
    face.var_positional = detail::var_positional_index<Params, method ? 1 : 0>();
    nb::object target = std::apply(
        [&](const auto&... forwarded) {
            if constexpr (method)
                return py::function(std::forward<Func>(f), nb::is_method(), nb::name(name), forwarded...);
            else
                return py::function(std::forward<Func>(f), nb::name(name), forwarded...);
        },
        std::tuple_cat(detail::for_nanobind(extra)...));
    return new_operation(placement, scope, std::move(face), std::move(target));
}

// `cls.name`: a method whose first parameter is the instance.
template <typename Func, typename... Extra>
void def_method(nb::handle cls, const char* name, Func&& f, const Extra&... extra) {
    nb::setattr(cls, name, operation<Placement::method>(cls, name, std::forward<Func>(f), extra...));
}

// `cls.name`: a static method.
template <typename Func, typename... Extra>
void def_static_method(nb::handle cls, const char* name, Func&& f, const Extra&... extra) {
    nb::object op = operation<Placement::static_method>(cls, name, std::forward<Func>(f), extra...);
    nb::object wrapped = py::owned(PyStaticMethod_New(op.ptr()));
    nb::setattr(cls, name, wrapped);
}

// `m.name`: a module-level function.
template <typename Func, typename... Extra>
void def_function(nb::module_ m, const char* name, Func&& f, const Extra&... extra) {
    nb::setattr(m, name, operation<Placement::function>(m, name, std::forward<Func>(f), extra...));
}

// The constructor of `cls`: `f(self, args...)` initialises the instance
// (for a nanobind class, `self` may be the C++ type and `f` constructs it in
// place). Calling the class binds its arguments as `__init__` does.
template <typename Func, typename... Extra>
void def_init(nb::handle cls, Func&& f, const Extra&... extra) {
    // Built in the scope of a nanobind class, the function is also what the
    // class calls to construct an instance.
    nb::object op =
        operation<Placement::method>(cls, "__init__", std::forward<Func>(f), nb::scope(cls), extra...);
    nb::setattr(cls, "__init__", op);
    detail::bind_class_calls(cls);
}

}  // namespace velmora::py
