/*
 * Turns a link's Python attributes into plain C++ values for a connection attempt, raising on
 * those it cannot convert. It also derives from the keep-alive frame what frames on the line look
 * like. family_of works on the results of fill_receive_settings and accepted_heads, so both must
 * have run before it.
 */
#include "modules/velmora/core/streamlink/link_settings.hpp"

#include <cmath>
#include <string>

#include "core/frame.hpp"
#include "core/frame_codes.hpp"
#include "py/errors.hpp"

namespace velmora::streamlink {

namespace {

// The bytes of a bytes-like object (raises TypeError for anything else).
std::string buffer_bytes(nb::handle data) {
    Py_buffer view;
    py::status(PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE));
    // Copied before the view is released, so the result does not depend on the Python object
    // staying alive or unchanged.
    std::string bytes(static_cast<const char*>(view.buf), size_t(view.len));
    PyBuffer_Release(&view);
    return bytes;
}

}  // namespace

std::string host_text(nb::handle host) {
    if (PyUnicode_Check(host.ptr())) {
        Py_ssize_t size = 0;
        const char* text = py::checked(PyUnicode_AsUTF8AndSize(host.ptr(), &size));
        // Built with the explicit size, so an embedded NUL does not cut the text short.
        return std::string(text, size_t(size));
    }
    if (PyBytes_Check(host.ptr()) || PyByteArray_Check(host.ptr())) return buffer_bytes(host);
    py::raise_format(PyExc_TypeError, "str, bytes or bytearray expected, not %s",
                     Py_TYPE(host.ptr())->tp_name);
}

uint16_t port_number(nb::handle port) {
    nb::object index = py::owned(PyNumber_Index(port.ptr()));
    long value = PyLong_AsLong(index.ptr());
    // An integer too large for long also gives -1 with an error set. Clearing that error lets the
    // range check reject it with the same message, so -1, 65536 and 10**30 all raise the same
    // OverflowError.
    if (value == -1 && PyErr_Occurred()) PyErr_Clear();
    if (value < 0 || value > 65535) {
        py::raise_message(PyExc_OverflowError, "connect_ex(): port must be 0-65535.");
    }
    return uint16_t(value);
}

int64_t milliseconds(nb::handle seconds) {
    double value = py::checked_result(PyFloat_AsDouble(seconds.ptr()), -1.0);
    if (!(value > 0)) return 0;  // negative or NaN
    // The cap is applied before the multiplication, so even infinity cannot overflow the integer.
    // 2.5 gives 2500, and 0.0004 rounds to 0.
    return value > 1e12 ? int64_t(1e15) : int64_t(std::llround(value * 1000));
}

// Asks Python's own "in" for each one-byte bytes object, so accepthead may be a bytes object or a
// container of single bytes.
HeadSet accepted_heads(nb::handle accepthead) {
    HeadSet heads;
    for (int head = 0; head < 256; ++head) {
        char byte = char(head);
        nb::bytes one(&byte, 1);
        int found = py::status(PySequence_Contains(accepthead.ptr(), one.ptr()));
        heads.set(size_t(head), found == 1);
    }
    return heads;
}

void fill_receive_settings(const Attributes& link, int64_t lead_ms, ReceiveSettings& out) {
    out.alive_ms = milliseconds(link.get(Attr::alive_interval));
    out.lead_ms = lead_ms;
    nb::object frame = link.get(Attr::handshakebuffer);
    out.has_keep_alive = !frame.is_none();
    if (out.has_keep_alive) out.keep_alive_frame = buffer_bytes(frame);
}

FrameFamily family_of(const ReceiveSettings& receive, const HeadSet& accepted) {
    const std::string& keep_alive = receive.keep_alive_frame;
    FrameFamily family;
    // The size is tested first because frame_length is handed kHeaderLength bytes, which a shorter
    // string does not have. A frame whose header disagrees with its real size teaches nothing, and
    // the family is returned as it was constructed.
    if (keep_alive.size() < frame::kHeaderLength + frame::kEndLength ||
        frame::frame_length({reinterpret_cast<const unsigned char*>(keep_alive.data()),
                             frame::kHeaderLength}) != keep_alive.size())
        return family;
    family.known = true;
    family.end = static_cast<unsigned char>(keep_alive.back());
    family.heads = accepted;
    for (unsigned char head :
         {codes::kHeadAlive, codes::kStockHeadAlive, codes::kHeadConnected, codes::kStockHeadConnected})
        family.heads.set(head);
    return family;
}

}  // namespace velmora::streamlink
