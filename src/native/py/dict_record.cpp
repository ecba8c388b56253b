/*
 * Defines record classes that fill themselves from one dict, and classes that hold a table under
 * their own name.
 */
#include "py/dict_record.hpp"

#include "py/errors.hpp"

namespace velmora::py {

void require_dict_argument(nb::handle value, const char* argument) {
    if (Py_TYPE(value.ptr()) == &PyDict_Type) return;
    py::raise_format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                     argument, "dict", Py_TYPE(value.ptr())->tp_name);
}

RecordType define_dict_record(nb::module_ m, const RecordLayout& desc) {
    RecordType record = RecordType::define(m, desc);
    // The lambda holds its own copy of record, so the constructor outlives this call. Allowing
    // None lets it reach require_dict_argument, which reports "expected dict, got NoneType".
    record.init(
        [record](nb::handle self, nb::handle data) {
            require_dict_argument(data);
            record.fill_from_dict(self, data);
        },
        nb::arg("data").none(), Annotated{{"data", "dict"}});
    return record;
}

nb::object define_table_holder(nb::module_ m, const char* name, bool dataclass) {
    nb::object holder =
        dataclass ? nb::borrow(RecordType::define(m, {name, nullptr, {}}).type()) : new_class(m, name);
    nb::setattr(holder, name, nb::dict());
    return holder;
}

}  // namespace velmora::py
