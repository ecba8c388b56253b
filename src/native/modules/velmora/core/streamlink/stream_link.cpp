#include "modules/velmora/core/streamlink/stream_link.hpp"

#include <cerrno>
#include <system_error>
#include <thread>

#include "modules/velmora/core/streamlink/callbacks.hpp"
#include "modules/velmora/core/streamlink/gil.hpp"
#include "modules/velmora/core/streamlink/link_socket.hpp"
#include "modules/velmora/core/streamlink/os_errors.hpp"
#include "modules/velmora/core/streamlink/script_exit.hpp"
#include "py/direct_call.hpp"
#include "py/interpreter_internals.hpp"
#include "py/operation.hpp"

namespace velmora::streamlink {

// ---- Python operations -----------------------------------------------------

namespace {

// How long a closing line waits for its server to close its side once ours
// is shut: no longer than the server stays quiet (neither taking our bytes
// nor sending), so a silent or dead server holds a logout this long at most,
// and no longer in all than the total, however busy the server keeps.
constexpr TcpConnection::FinishBounds kCloseBounds{.quiet_ms = 2000, .total_ms = 10000};

// Ends a closed link's line in order (TcpConnection::finish). A caller that
// may wait does so without the GIL; a link thread closing its own link must
// not wait, and leaves the line to a thread of its own that touches nothing
// of Python.
void finish_line(const std::shared_ptr<TcpConnection>& line, bool may_wait) {
    if (may_wait) {
        without_gil([&] { line->finish(kCloseBounds); });
        return;
    }
    try {
        std::thread([line] { line->finish(kCloseBounds); }).detach();
    } catch (const std::system_error&) {  // no thread to be had: closed at once
        line->shut();
    }
}

}  // namespace

StreamLink::~StreamLink() { link_stopped(this); }

void StreamLink::connect(nb::handle self) {
    note_script_frame();    // first: a close() may run meanwhile
    if (!enabled_) return;  // a closed link stays closed
    link_started(this, self.ptr());
    Attributes link(self);
    // A server switch: the old run stops and reports nothing; its socket is
    // closed. Nobody waits here for its threads to end.
    ++run_;
    stop_->trigger();
    stop_ = std::make_shared<StopSignal>();
    if (connection_) connection_->shut();
    uint64_t run = run_;
    nb::object thread = start_thread(
        [self = nb::borrow(self), run] { nb::inst_ptr<StreamLink>(self)->connect_loop(self, run); });
    link.set(Attr::thread, thread);
}

void StreamLink::close(nb::handle self, bool bodies_only) {
    Attributes link(self);
    enabled_ = false;
    link_stopped(this);
    link.set(Attr::enabled, nb::bool_(false));
    if (stop_) stop_->trigger();  // cuts short a reconnect wait or a connect under way
    sink_.detach();               // and a batch being delivered: the wait below is for one callback at most
    // On one of the link's own threads (a callback closing the link) nothing
    // is joined: that thread cannot wait for itself, and two link threads
    // closing at once must not wait for each other.
    bool joining = !on_link_thread();
    bool on_daemon =
        joining && nb::cast<bool>(py::import("threading").attr("current_thread")().attr("daemon"));
    if (on_daemon) close_gate_->enter();
    struct Leave {
        CloseGate* gate;
        ~Leave() {
            if (gate) gate->leave();
        }
    } leave{on_daemon ? close_gate_.get() : nullptr};
    bodies_only = bodies_only || on_daemon;

    if (joining) {
        nb::object connect_thread = link.get(Attr::thread);
        for (const LinkThread& t : threads_)
            if (t.thread.is(connect_thread)) {
                wait_ended(LinkThread(t), bodies_only);  // a copy: threads_ may grow meanwhile
                break;
            }
    }
    if (connection_ && ends_in_order_) finish_line(connection_, joining);
    if (connection_ && !ends_in_order_) connection_->shut();
    link.get(Attr::stop_event).attr("set")();
    if (joining) wait_all_ended(bodies_only);  // the receive thread and those of earlier runs
    sink_.clear();
    // Its descriptor goes with the last thread that still waits on it, not
    // with the link object, which may live on long after.
    stop_.reset();
}

void StreamLink::report_failure(nb::handle self, nb::handle error) {
    fail_line(Attributes(self), error, run_, /*on_link_thread=*/false);
}

bool StreamLink::send(nb::handle frame, WhileHeld held) {
    // Closed for good: whatever its last connection, nothing goes out (a
    // client's line ends with its session).
    if (!enabled_) raise(os_error(EBADF));
    std::shared_ptr<TcpConnection> connection = connection_;  // may be replaced meanwhile
    if (!connection) {
        // Connecting, with no attempt under way on a socket yet: the line's
        // opener logs in and registers as it would on a line held for it.
        if (held == WhileHeld::skip && run_ > 0) return false;
        raise(os_error(ENOTCONN));
    }
    return send_whole(*connection, frame, held);
}

void StreamLink::set_frame_sink(nb::handle self, nb::handle capsule, nb::handle on_message) {
    if (capsule.is_none()) {
        sink_.clear();
        return;
    }
    std::shared_ptr<FrameSink> sink = sink_from_capsule(capsule);
    if (!Attributes(self).get(Attr::on_message).is(on_message))
        throw nb::value_error("the frame sink needs the link's own on_message object");
    sink_.engage(std::move(sink), on_message.ptr());
}

}  // namespace velmora::streamlink

// ---- Binding ---------------------------------------------------------------

namespace velmora::streamlink {
namespace {

using Self = nb::pointer_and_handle<StreamLink>;

// Notices every assignment to on_message, so a frame sink stops the moment
// the client's handler is replaced.
int link_setattro(PyObject* self, PyObject* name, PyObject* value) {
    int rc = PyObject_GenericSetAttr(self, name, value);
    if (rc == 0 && nb::inst_ready(self) && PyUnicode_Check(name) &&
        PyUnicode_Compare(name, attribute_name(Attr::on_message)) == 0)
        nb::inst_ptr<StreamLink>(self)->on_message_assigned(value);
    return rc;
}

int link_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    if (PyObject** dict = py::fixed_dict_slot(self)) Py_VISIT(*dict);
    return nb::inst_ready(self) ? nb::inst_ptr<StreamLink>(self)->visit_threads(visit, arg) : 0;
}

int link_clear(PyObject* self) {
    if (PyObject** dict = py::fixed_dict_slot(self)) Py_CLEAR(*dict);
    if (nb::inst_ready(self)) nb::inst_ptr<StreamLink>(self)->forget_threads();
    return 0;
}

PyType_Slot link_slots[] = {{Py_tp_setattro, (void*)link_setattro},
                            {Py_tp_traverse, (void*)link_traverse},
                            {Py_tp_clear, (void*)link_clear},
                            {0, nullptr}};

void construct(Self self, nb::handle host, nb::handle port, nb::handle handshakebuffer, nb::handle accepthead,
               nb::handle alive_interval, nb::handle reconnect_interval, nb::handle on_connected,
               nb::handle on_disonnected, nb::handle on_alive, nb::handle on_message, nb::handle on_error) {
    new (self.p) StreamLink();
    Attributes link(self.h);
    nb::handle none = nb::none();
    link.set(Attr::host, host);
    link.set(Attr::port, port);
    link.set(Attr::on_connected, on_connected);
    link.set(Attr::on_disonnected, on_disonnected);
    link.set(Attr::on_alive, on_alive);
    link.set(Attr::on_message, on_message);
    link.set(Attr::on_error, on_error);
    link.set(Attr::socket, none);
    link.set(Attr::alive, nb::bool_(true));
    link.set(Attr::connected, nb::bool_(false));
    link.set(Attr::alive_interval, alive_interval);
    link.set(Attr::reconnect_interval, reconnect_interval);
    link.set(Attr::handshakebuffer, handshakebuffer);
    link.set(Attr::accepthead, accepthead.is_none() ? nb::object(nb::list()) : nb::borrow(accepthead));
    link.set(Attr::enabled, nb::bool_(true));
    link.set(Attr::thread, none);
    link.set(Attr::receive_thread, none);
    link.set(Attr::stop_event, py::import("threading").attr("Event")());
}

}  // namespace

namespace {

// Writes for client engines, while `send` is this one (the GIL released
// around the write, as the method does).
py::OwnMethod own_send;

py::Direct send_directly(PyObject* link, PyObject* frame) {
    if (!own_send.reaches(link)) return py::Direct::call_python;
    return py::run_entry([&] { nb::inst_ptr<StreamLink>(link)->send(frame); });
}

py::Direct send_unless_held_directly(PyObject* link, PyObject* frame, bool* sent) {
    if (!own_send.reaches(link)) return py::Direct::call_python;
    return py::run_entry([&] { *sent = nb::inst_ptr<StreamLink>(link)->send(frame, WhileHeld::skip); });
}

}  // namespace

void bind_stream_link(nb::module_ m) {
    nb::class_<StreamLink> cls(m, "StreamLink", nb::dynamic_attr(), nb::type_slots(link_slots),
                               "The TCP link of a stream client: connects on a thread of its own, cuts "
                               "the byte stream into frames, keeps a silent line alive and reconnects "
                               "after every failure until closed.");
    py::def_init(cls, &construct, nb::arg("host").none(), nb::arg("port").none(),
                 nb::arg("handshakebuffer").none() = nb::none(), nb::arg("accepthead").none() = nb::none(),
                 nb::arg("alive_interval").none() = 30, nb::arg("reconnect_interval").none() = 5,
                 nb::arg("on_connected").none() = nb::none(), nb::arg("on_disonnected").none() = nb::none(),
                 nb::arg("on_alive").none() = nb::none(), nb::arg("on_message").none() = nb::none(),
                 nb::arg("on_error").none() = nb::none());
    py::def_method(
        cls, "connect", [](Self self) { self.p->connect(self.h); },
        "Starts connecting on a new thread and returns at once; on a live link, switches servers.");
    py::def_method(
        cls, "close", [](Self self) { self.p->close(self.h); },
        "Stops the link for good: no reconnection, socket closed, threads ended.");
    py::def_method(
        cls, "_excetion_for_error",
        [](Self self, nb::handle exception) { self.p->report_failure(self.h, exception); },
        nb::arg("exception").none(),
        "Reports a failed line or attempt (on_error, connected false, on_disonnected), then waits "
        "reconnect_interval seconds; nothing on a closed link.");
    py::def_method(
        cls, "_callback",
        [](Self self, nb::handle callback, nb::args args) {
            call_guarded(Attributes(self.h), callback, PySequence_Fast_ITEMS(args.ptr()), args.size());
        },
        nb::arg("callback").none(), nb::arg("args"),
        "Calls callback(*args) when it is set; an Exception it raises goes to on_error.");
    py::def_method(
        cls, "send", [](StreamLink& link, nb::handle frame) { link.send(frame); }, nb::arg("frame").none(),
        "Writes one whole frame, or raises OSError and fails the connection.");
    own_send.learn(cls, "send");
    py::def_method(
        cls, "_cut_line_on_close", [](StreamLink& link) { link.cut_line_on_close(); },
        "From now on close cuts the line at once, without waiting for the server to take what was written: "
        "for a line none of whose frames must outlive the session, so that a server that goes on sending "
        "cannot hold the close.");
    py::publish_entry(m, py::kSendEntry, reinterpret_cast<void*>(py::SendEntry(&send_directly)));
    py::publish_entry(m, py::kSendUnlessHeldEntry,
                      reinterpret_cast<void*>(py::SendUnlessHeldEntry(&send_unless_held_directly)));
    py::publish_entry(m, py::kOnLinkThreadEntry,
                      reinterpret_cast<void*>(py::OnLinkThreadEntry(&StreamLink::on_any_link_thread)));
    py::def_method(
        cls, "_set_frame_sink",
        [](Self self, nb::handle capsule, nb::handle on_message) {
            self.p->set_frame_sink(self.h, capsule, on_message);
        },
        nb::arg("capsule").none(), nb::arg("on_message").none(),
        "Hands accepted frames to a C++ frame sink (a \"velmora.FrameSink\" capsule) instead of "
        "on_message, for as long as the link's on_message is this very object; None removes it.");
}

}  // namespace velmora::streamlink
