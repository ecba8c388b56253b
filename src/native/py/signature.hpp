// Operations described by a parameter table: arguments are bound by position
// and keyword as a Python `def` binds them, each checked for its exact type,
// and the operation publishes its annotations and `inspect` signature.
#pragma once

#include <array>
#include <functional>
#include <span>

#include "py/common.hpp"

namespace velmora::py {

// What a parameter takes. Type checks are exact: a subclass (bool for int)
// is refused.
enum class Accepts { str, int_, dict, truth_value };

// What a parameter holds when the caller leaves it out.
enum class Fallback { required, none, false_ };

struct Param {
    const char* name;
    const char* annotation;  // as published, e.g. "Optional[str]"
    Accepts accepts;
    Fallback fallback = Fallback::required;  // Fallback::none also admits None
};

struct Signature {
    const char* name;
    std::span<const Param> params;
    const char* returns;  // result annotation: "str", "dict" or "int"
};

// Raises TypeError unless `result` is None or exactly of the type that
// `sig.returns` names.
void check_result(const Signature& sig, nb::handle result);

// How annotations are published: as type objects (`Optional[str]` of
// `typing`) or as the annotation texts themselves.
enum class Annotations { types, texts };

using OperationBody = std::function<nb::object(std::span<const nb::handle>)>;

// Sets `cls.<sig.name>` to a static operation that binds its arguments by
// `sig` (which must outlive the module: a static table) and calls `body`
// with them in parameter order.
void def_static_operation(nb::handle cls, const Signature& sig, Annotations style, OperationBody body);

// The same for a body that takes its N arguments as separate handles.
template <size_t N, typename Body>
void def_static_operation(nb::handle cls, const Signature& sig, Annotations style, Body body) {
    def_static_operation(cls, sig, style, [body](std::span<const nb::handle> args) -> nb::object {
        std::array<nb::handle, N> bound;
        std::copy(args.begin(), args.end(), bound.begin());
        return std::apply(body, bound);
    });
}

}  // namespace velmora::py
