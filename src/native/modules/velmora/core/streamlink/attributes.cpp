#include "modules/velmora/core/streamlink/attributes.hpp"

#include <array>

namespace velmora::streamlink {
namespace {

constexpr std::array<const char*, size_t(Attr::count_)> kNames = {
    "host",
    "port",
    "on_connected",
    "on_disonnected",
    "on_alive",
    "on_message",
    "on_error",
    "socket",
    "alive",
    "connected",
    "alive_interval",
    "reconnect_interval",
    "handshakebuffer",
    "accepthead",
    "enabled",
    "thread",
    "receive_thread",
    "stop_event",
};

std::array<PyObject*, size_t(Attr::count_)> interned{};

}  // namespace

void intern_attribute_names() {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (!interned[i]) interned[i] = PyUnicode_InternFromString(kNames[i]);
}

PyObject* attribute_name(Attr attr) { return interned[size_t(attr)]; }

Attributes::Attributes(nb::handle link) : dict_(nb::steal(PyObject_GenericGetDict(link.ptr(), nullptr))) {
    if (!dict_.is_valid()) throw nb::python_error();
}

nb::object Attributes::get(Attr attr) const {
    PyObject* value = PyDict_GetItemWithError(dict_.ptr(), attribute_name(attr));
    if (!value && PyErr_Occurred()) throw nb::python_error();
    return value ? nb::borrow(value) : nb::none();
}

void Attributes::set(Attr attr, nb::handle value) const {
    if (PyDict_SetItem(dict_.ptr(), attribute_name(attr), value.ptr()) != 0) throw nb::python_error();
}

}  // namespace velmora::streamlink
