#include "py/arguments.hpp"

#include <string>
#include <vector>

#include "core/frame.hpp"
#include "py/errors.hpp"

namespace velmora::py {

std::string_view bytes_argument(nb::handle value, const char* name) {
    PyObject* obj = value.ptr();
    if (PyBytes_Check(obj)) return {PyBytes_AS_STRING(obj), size_t(PyBytes_GET_SIZE(obj))};
    if (PyByteArray_Check(obj)) return {PyByteArray_AS_STRING(obj), size_t(PyByteArray_GET_SIZE(obj))};
    py::raise_format(PyExc_TypeError, "%s must be bytes, not %.200s", name, Py_TYPE(obj)->tp_name);
}

unsigned char byte_argument(nb::handle value, const char* name) {
    std::string_view bytes = bytes_argument(value, name);
    if (bytes.size() != 1) {
        py::raise_format(PyExc_ValueError, "%s must be one byte, not %zu", name, bytes.size());
    }
    return static_cast<unsigned char>(bytes[0]);
}

nb::bytes join_text_fields(std::span<const nb::handle> fields) {
    std::vector<std::string_view> texts;
    texts.reserve(fields.size());
    for (nb::handle field : fields) texts.push_back(encoded_text(field));
    std::string body;
    frame::append_joined(body, texts);
    return to_bytes(body);
}

}  // namespace velmora::py
