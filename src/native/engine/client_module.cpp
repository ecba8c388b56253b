/*
 * Fills a client module's namespace from tables of names and gives the client class the
 * `__annotations__` dict that describes its callbacks.
 */
#include "engine/client_module.hpp"

#include "py/leak_report.hpp"
#include "py/star_import.hpp"

namespace velmora::engine {

namespace {

void bind_from(nb::module_ m, const char* source, std::span<const char* const> names) {
    // An empty table returns before the import, so its source module is not loaded for nothing.
    if (names.empty()) return;
    nb::module_ mod = py::import(source);
    for (const char* name : names) m.attr(name) = mod.attr(name);
}

}  // namespace

void bind_imports(nb::module_ m, const ModuleImports& imports) {
    py::quiet_leak_report_of_parked_threads();
    bind_from(m, "typing", imports.typing);
    for (const char* source : imports.star) py::star_import(m, source);
    // Bound after the star imports, so these names replace any a star import bound.
    bind_from(m, "datetime", imports.datetime);
    for (const char* name : imports.modules)
        if (!nb::hasattr(m, name)) m.attr(name) = py::import(name);
}

void annotate_callbacks(nb::handle cls, std::span<const CallbackAnnotation> callbacks,
                        std::size_t class_defaults_from) {
    nb::dict annotations;
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
        auto [name, annotation] = callbacks[i];
        // With three callbacks and `class_defaults_from` 2, only index 2 becomes a class
        // attribute; `kNoClassDefaults` lies beyond every index.
        if (i >= class_defaults_from) nb::setattr(cls, name, nb::none());
        annotations[name] = annotation;
    }
    nb::setattr(cls, "__annotations__", annotations);
}

}  // namespace velmora::engine
