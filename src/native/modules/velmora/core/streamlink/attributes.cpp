/*
 * Reads and writes a link's attributes straight in its instance dict, with name objects that
 * intern_attribute_names must have stored before the first get or set.
 */
#include "modules/velmora/core/streamlink/attributes.hpp"

#include <array>

#include "py/errors.hpp"
#include "py/text.hpp"

namespace velmora::streamlink {
namespace {

// Indexed by Attr, so the order must match the enum: Attr::socket is 7 and kNames[7] is "socket".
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
    // Slots already filled are skipped, so a repeated call keeps the same key objects.
    for (size_t i = 0; i < kNames.size(); ++i)
        if (!interned[i]) interned[i] = py::static_name(kNames[i]).ptr();
}

PyObject* attribute_name(Attr attr) { return interned[size_t(attr)]; }

Attributes::Attributes(nb::handle link) : dict_(py::owned(PyObject_GenericGetDict(link.ptr(), nullptr))) {}

nb::object Attributes::get(Attr attr) const {
    // Null means either a missing key or a failed lookup; only the pending error tells them apart.
    PyObject* value = py::checked_result(PyDict_GetItemWithError(dict_.ptr(), attribute_name(attr)), nullptr);
    return value ? nb::borrow(value) : nb::none();
}

void Attributes::set(Attr attr, nb::handle value) const {
    py::status(PyDict_SetItem(dict_.ptr(), attribute_name(attr), value.ptr()));
}

}  // namespace velmora::streamlink
