/*
 * Copies names from an imported module into another module's dict, replacing those already there.
 */
#include "py/star_import.hpp"

#include "py/errors.hpp"

namespace velmora::py {

namespace {

void bind(nb::handle namespace_dict, nb::handle name, nb::handle value) {
    py::status(PyDict_SetItem(namespace_dict.ptr(), name.ptr(), value.ptr()));
}

}  // namespace

void star_import(nb::module_ target, const char* source) {
    nb::module_ mod = import(source);
    nb::handle target_dict = PyModule_GetDict(target.ptr());
    // Listed names are bound even when private; one the source lacks raises, leaving the earlier
    // ones bound.
    if (nb::hasattr(mod, "__all__")) {
        for (nb::handle name : mod.attr("__all__")) bind(target_dict, name, mod.attr(name));
        return;
    }
    nb::dict items = nb::borrow<nb::dict>(PyModule_GetDict(mod.ptr()));
    for (auto [key, value] : items) {
        if (!PyUnicode_Check(key.ptr())) continue;
        // The length test comes first, as an empty key has no character to read.
        if (PyUnicode_GET_LENGTH(key.ptr()) == 0 || PyUnicode_READ_CHAR(key.ptr(), 0) == 0x5F) continue;
        bind(target_dict, key, value);
    }
}

}  // namespace velmora::py
