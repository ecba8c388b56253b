// A client class whose every method first checks its `self`. Methods take
// `self` untyped (users, the facade and tests read and replace attributes of
// the instance dict), so nothing else stands between a foreign object, or an
// instance whose C++ part was never constructed (a subclass whose __init__
// skips super().__init__()), and the C++ state behind it. Defining methods
// only through ClientClass::def makes that check impossible to forget.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "py/common.hpp"
#include "py/operation.hpp"

namespace velmora::engine {

// Raises TypeError when `self` is not an instance of `cls`, RuntimeError when
// it is one whose C++ part was never initialised.
void require_ready_instance(nb::handle self, nb::handle cls, const char* method);

// The C++ state of `self`, checked as above.
template <typename State>
State& checked_state(nb::handle self, const char* method) {
    require_ready_instance(self, nb::type<State>(), method);
    return *nb::inst_ptr<State>(self);
}

namespace detail {

// `cls` is the class object, which lives as long as the process.
template <typename F, typename R, typename... Args>
auto checked_method(nb::handle cls, const char* name, F f, R (*)(nb::handle, Args...)) {
    return [cls, name, f](nb::handle self, Args... args) -> R {
        require_ready_instance(self, cls, name);
        return f(self, std::forward<Args>(args)...);
    };
}

// The signature of a lambda's call operator, as a plain function type.
template <typename M>
struct call_signature;
template <typename C, typename R, typename... Args>
struct call_signature<R (C::*)(Args...) const> {
    using type = R (*)(Args...);
};

}  // namespace detail

template <typename State>
class ClientClass {
public:
    template <typename... Extra>
    ClientClass(nb::handle scope, const char* name, const Extra&... extra) : cls_(scope, name, extra...) {}

    // Defines method `name` from `f(nb::handle self, args...)`, a function or
    // a lambda, behind the `self` check. Every named argument accepts None:
    // operations report a wrong argument as a value, not as a binding error.
    template <typename F, typename... Extra>
    ClientClass& def(const char* name, F f, const Extra&... extra) {
        using Signature = typename signature_of<F>::type;
        py::def_method(cls_, name, detail::checked_method(cls_, name, f, Signature{}),
                       accepting_none(extra)...);
        return *this;
    }

    // The constructor: `init(self)` runs once the C++ state is built.
    template <typename Init>
    ClientClass& def_init(Init init) {
        py::def_init(cls_, [init](State* state) {
            new (state) State();
            init(nb::find(state));
        });
        return *this;
    }

    nb::class_<State>& cls() { return cls_; }

private:
    static auto accepting_none(nb::arg arg) { return arg.none(); }
    template <typename Extra>
    static const Extra& accepting_none(const Extra& extra) {
        return extra;
    }

    template <typename F, typename = void>
    struct signature_of : detail::call_signature<decltype(&F::operator())> {};
    template <typename F>
    struct signature_of<F, std::enable_if_t<std::is_pointer_v<F>>> {
        using type = F;
    };

    nb::class_<State> cls_;
};

}  // namespace velmora::engine
