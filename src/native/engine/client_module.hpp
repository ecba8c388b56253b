// What every client module sets up before its operations: the names its
// Python counterpart imports, and the client class with its callback
// annotations. A client module hands over its tables; the operations follow.
#pragma once

#include <cstddef>
#include <span>

#include "engine/client_class.hpp"

namespace velmora::engine {

// The names a client module imports, bound in this order.
struct ModuleImports {
    std::span<const char* const> typing = {};    // `from typing import <name>`
    std::span<const char* const> star = {};      // `from <module> import *`
    std::span<const char* const> datetime = {};  // `from datetime import <name>`
    // `import <name>`, unless a star import already bound the name
    std::span<const char* const> modules = {};
};

void bind_imports(nb::module_ m, const ModuleImports& imports);

// {callback attribute, its annotation text}.
using CallbackAnnotation = const char* const[2];

// No callback has a class-level default.
inline constexpr std::size_t kNoClassDefaults = static_cast<std::size_t>(-1);

// Sets the class's `__annotations__` from `callbacks`; those from index
// `class_defaults_from` on are also class attributes, None until set.
void annotate_callbacks(nb::handle cls, std::span<const CallbackAnnotation> callbacks,
                        std::size_t class_defaults_from);

// Client class `name` of module `m`: state a user may read or replace lives in
// the instance __dict__, and the facade keeps weak references to clients.
template <typename State>
ClientClass<State> client_class(nb::module_ m, const char* name,
                                std::span<const CallbackAnnotation> callbacks,
                                std::size_t class_defaults_from = kNoClassDefaults) {
    ClientClass<State> cls(m, name, nb::dynamic_attr(), nb::is_weak_referenceable());
    annotate_callbacks(cls.cls(), callbacks, class_defaults_from);
    return cls;
}

}  // namespace velmora::engine
