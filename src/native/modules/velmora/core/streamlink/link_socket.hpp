// The object a link shows as its `socket` attribute: the socket of the
// current connection or attempt, with the part of the socket interface the
// clients use. `sendall` writes through the link's per-connection writer
// lock, so frames from every thread go out whole and never interleave.
#pragma once

#include <memory>

#include "core/tcp_connection.hpp"
#include "py/common.hpp"

namespace velmora::streamlink {

struct LinkSocket {
    std::shared_ptr<TcpConnection> connection;
};

void bind_link_socket(nb::module_ m);

// A new `socket` attribute value for `connection`.
nb::object wrap_connection(std::shared_ptr<TcpConnection> connection);

// Writes the whole buffer `data` with the GIL released; raises OSError
// (TimeoutError past the send deadline) when the frame could not go out whole,
// which also fails the connection. With WhileHeld::skip, a line still held
// for its opener gets nothing and the answer is false.
bool send_whole(TcpConnection& connection, nb::handle data, WhileHeld held = WhileHeld::wait);

}  // namespace velmora::streamlink
