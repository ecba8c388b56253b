/*
 * Shows a TCP connection to Python as _LinkSocket and writes buffers to it. Each wrapper shares
 * ownership, so its connection object stays valid while Python holds the wrapper, even after the
 * link has moved on to another. Error codes are turned into Python exceptions only once the GIL is
 * held again.
 */
#include "modules/velmora/core/streamlink/link_socket.hpp"

#include <arpa/inet.h>

#include "modules/velmora/core/streamlink/gil.hpp"
#include "modules/velmora/core/streamlink/os_errors.hpp"
#include "py/errors.hpp"
#include "py/operation.hpp"

namespace velmora::streamlink {
namespace {

nb::object address_of(LinkSocket& s, bool peer) {
    sockaddr_in address{};
    if (int error = s.connection->address(peer, address)) raise(os_error(error));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    // The port is stored in network byte order, so the bytes 01 BB must go through ntohs to read
    // as 443.
    return nb::make_tuple(nb::str(text), ntohs(address.sin_port));
}

}  // namespace

bool send_whole(TcpConnection& connection, nb::handle data, WhileHeld held) {
    Py_buffer view;
    py::status(PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE));
    // The view stays open during the send: while it does, a bytearray cannot be resized by another
    // thread running Python code.
    int error = without_gil(
        [&] { return connection.send_all({static_cast<const char*>(view.buf), size_t(view.len)}, held); });
    // Released before the result is looked at, so that the paths that raise do not leave the
    // caller's buffer locked.
    PyBuffer_Release(&view);
    // Tested ahead of the general error check, so that a held line answers false and does not
    // raise.
    if (error == kHeldForOpener) return false;
    if (error != 0) raise(os_error(error));
    return true;
}

nb::object wrap_connection(std::shared_ptr<TcpConnection> connection) {
    return nb::cast(LinkSocket{std::move(connection)});
}

void bind_link_socket(nb::module_ m) {
    nb::class_<LinkSocket> cls(m, "_LinkSocket", "The socket of a stream link's connection.");
    py::def_method(
        cls, "sendall", [](LinkSocket& s, nb::handle data) { send_whole(*s.connection, data); },
        nb::arg("data"), "Writes the whole frame, or raises and fails the connection.");
    py::def_method(cls, "close", [](LinkSocket& s) { s.connection->shut(); });
    py::def_method(cls, "fileno", [](LinkSocket& s) { return s.connection->fileno(); });
    // This and gettimeout are fixed answers that must agree: in Python's socket interface a
    // timeout of 0.0 means non-blocking.
    py::def_method(cls, "getblocking", [](LinkSocket&) { return false; });
    py::def_method(cls, "gettimeout", [](LinkSocket&) { return 0.0; });
    py::def_method(cls, "getsockname", [](LinkSocket& s) { return address_of(s, false); });
    py::def_method(cls, "getpeername", [](LinkSocket& s) { return address_of(s, true); });
    cls.def("__repr__", py::parking_callable([](LinkSocket& s) {
                return nb::str("<_LinkSocket fd={}>").format(s.connection->fileno());
            }));
}

}  // namespace velmora::streamlink
