#include "py/common.hpp"

#include <string>
#include <nanobind/stl/string.h>

namespace velmora::py {

nb::object new_class(nb::module_ m, const char* name, const char* doc) {
    nb::dict ns;
    ns["__module__"] = m.attr("__name__");
    ns["__qualname__"] = name;
    ns["__doc__"] = doc ? nb::object(nb::str(doc)) : nb::none();
    nb::object cls = nb::handle((PyObject*)&PyType_Type)(
        name, nb::make_tuple(nb::handle((PyObject*)&PyBaseObject_Type)), ns);
    m.attr(name) = cls;
    return cls;
}

nb::module_ import_sibling(nb::module_ m, const char* name) {
    nb::object package = m.attr("__name__").attr("rpartition")(".")[0];
    return import((nb::cast<std::string>(package) + "." + name).c_str());
}

void set_constants(nb::handle cls, std::span<const Constant> table) {
    for (const Constant& c : table) {
        nb::object value = c.text ? nb::object(nb::str(c.text)) : nb::object(nb::int_(c.number));
        nb::setattr(cls, c.name, value);
    }
}

}  // namespace velmora::py
