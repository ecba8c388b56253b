#include "engine/client_class.hpp"

#include "py/errors.hpp"

namespace velmora::engine {

void require_ready_instance(nb::handle self, nb::handle cls, const char* method) {
    auto* type = (PyTypeObject*)cls.ptr();
    if (Py_TYPE(self.ptr()) == type && nb::inst_ready(self)) return;  // the common case, first
    const char* class_name = type->tp_name;
    if (!PyType_IsSubtype(Py_TYPE(self.ptr()), type)) {
        // The interpreter's own wording for a method called on a foreign object.
        py::raise_format(PyExc_TypeError, "descriptor '%s' requires a '%s' object but received a '%s'",
                         method, class_name, Py_TYPE(self.ptr())->tp_name);
    }
    if (!nb::inst_ready(self)) {
        py::raise_format(PyExc_RuntimeError,
                         "%s.%s(): the %s object is not initialised (a subclass __init__ must call "
                         "super().__init__())",
                         class_name, method, class_name);
    }
}

}  // namespace velmora::engine
