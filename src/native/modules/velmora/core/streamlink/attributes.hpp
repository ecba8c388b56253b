// The instance attributes of a link, kept in its __dict__ so clients, the
// facade and tests read and replace them; the engine reads each one when it
// needs it. Keys are interned once at module init.
#pragma once

#include "py/common.hpp"

namespace velmora::streamlink {

enum class Attr {
    host,
    port,
    on_connected,
    on_disonnected,
    on_alive,
    on_message,
    on_error,
    socket,
    alive,
    connected,
    alive_interval,
    reconnect_interval,
    handshakebuffer,
    accepthead,
    enabled,
    thread,
    receive_thread,
    stop_event,
    count_
};

void intern_attribute_names();
PyObject* attribute_name(Attr attr);

// A link's attribute table: its __dict__, read and written without lookups
// through the type (GIL held).
class Attributes {
public:
    explicit Attributes(nb::handle link);
    // The value (a new reference: callbacks may replace it), or None when
    // the attribute was deleted.
    nb::object get(Attr attr) const;
    void set(Attr attr, nb::handle value) const;

private:
    nb::object dict_;
};

}  // namespace velmora::streamlink
