#include "modules/velmora/core/streamlink/stream_link.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/clock.hpp"
#include "core/frame.hpp"
#include "core/frame_codes.hpp"
#include "core/stream_receiver.hpp"
#include "core/thread_signals.hpp"
#include "modules/velmora/core/streamlink/callbacks.hpp"
#include "modules/velmora/core/streamlink/frame_delivery.hpp"
#include "modules/velmora/core/streamlink/gil.hpp"
#include "modules/velmora/core/streamlink/interrupted_exit.hpp"
#include "modules/velmora/core/streamlink/link_socket.hpp"
#include "modules/velmora/core/streamlink/os_errors.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"
#include "py/interpreter_internals.hpp"
#include "py/operation.hpp"
#include "py/text.hpp"
#include "py/threads.hpp"

namespace velmora::streamlink {

// What one attempt and the receive run it starts work with, read from the
// attributes at the start of the attempt.
struct StreamLink::Plan {
    std::string host;
    uint16_t port = 0;
    int64_t wait_ms = 0;  // reconnect_interval: the connect wait, the send deadline
    ReceiveSettings receive;
    HeadSet accepted;
};

namespace {

constexpr const char* kConnectTimeOut = "connect time out";

// The bytes of a bytes-like object (raises TypeError for anything else).
std::string buffer_bytes(nb::handle data) {
    Py_buffer view;
    py::status(PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE));
    std::string bytes(static_cast<const char*>(view.buf), size_t(view.len));
    PyBuffer_Release(&view);
    return bytes;
}

std::string host_text(nb::handle host) {
    if (PyUnicode_Check(host.ptr())) {
        Py_ssize_t size = 0;
        const char* text = py::checked(PyUnicode_AsUTF8AndSize(host.ptr(), &size));
        return std::string(text, size_t(size));
    }
    if (PyBytes_Check(host.ptr()) || PyByteArray_Check(host.ptr())) return buffer_bytes(host);
    py::raise_format(PyExc_TypeError, "str, bytes or bytearray expected, not %s",
                     Py_TYPE(host.ptr())->tp_name);
}

uint16_t port_number(nb::handle port) {
    nb::object index = py::owned(PyNumber_Index(port.ptr()));
    long value = PyLong_AsLong(index.ptr());
    if (value == -1 && PyErr_Occurred()) PyErr_Clear();
    if (value < 0 || value > 65535) {
        py::raise_message(PyExc_OverflowError, "connect_ex(): port must be 0-65535.");
    }
    return uint16_t(value);
}

int64_t milliseconds(nb::handle seconds) {
    double value = py::checked_result(PyFloat_AsDouble(seconds.ptr()), -1.0);
    if (!(value > 0)) return 0;  // negative or NaN
    return value > 1e12 ? int64_t(1e15) : int64_t(std::llround(value * 1000));
}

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

// A keep-alive frame that is a whole frame tells the family the line speaks:
// every frame ends with its end byte and carries a head a server sends (one
// accepted, a keep-alive, a login acknowledgement).
FrameFamily family_of(const ReceiveSettings& receive, const HeadSet& accepted) {
    const std::string& keep_alive = receive.keep_alive_frame;
    FrameFamily family;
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

nb::object line_error(const RunResult& result) {
    return result.error != 0 ? os_error(result.error) : os_error(result.text);
}

}  // namespace

// ---- Python operations -----------------------------------------------------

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
    if (connection_) connection_->shut();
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
    std::shared_ptr<TcpConnection> connection = connection_;  // may be replaced meanwhile
    if (!connection) raise(os_error(ENOTCONN));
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

// ---- Threads ---------------------------------------------------------------

void StreamLink::connect_loop(nb::handle self, uint64_t run) {
    Attributes link(self);
    while (counts(run)) {
        nb::object error;
        if (attempt(self, link, run, error) != Attempt::failed) return;
        fail_line(link, error, run, /*on_link_thread=*/true);
    }
}

StreamLink::Attempt StreamLink::attempt(nb::handle self, const Attributes& link, uint64_t run,
                                        nb::object& error) {
    // Up to the connect call everything happens under the GIL, so close()
    // and connect() see the attempt either not begun or with its socket.
    nb::object host = link.get(Attr::host);
    nb::object port = link.get(Attr::port);
    if (connection_) connection_->shut();
    int open_error = 0;
    std::shared_ptr<TcpConnection> connection = TcpConnection::open(open_error);
    if (!connection) {
        error = os_error(open_error);
        return Attempt::failed;
    }
    connection_ = connection;
    // The connected handler logs in on this thread: its frame goes first.
    // Whatever the attempt's outcome, once it returns nobody is held.
    connection->hold_for_opener();
    struct OpenOnReturn {
        TcpConnection& line;
        ~OpenOnReturn() { line.open_to_all(); }
    } open_on_return{*connection};
    link.set(Attr::socket, wrap_connection(connection));

    Plan plan;
    if (auto failure = py::guard([&] {
            plan.host = host_text(host);
            plan.port = port_number(port);
            plan.wait_ms = milliseconds(link.get(Attr::reconnect_interval));
            fill_receive_settings(link, plan.wait_ms, plan.receive);
            plan.accepted = accepted_heads(link.get(Attr::accepthead));
            plan.receive.family = family_of(plan.receive, plan.accepted);
        })) {
        error = failure->error;
        return Attempt::failed;
    }
    connection->set_send_timeout_ms(plan.wait_ms);

    struct Outcome {
        int resolve_error = 0;
        bool connected = false;
    };
    if (!counts(run)) return Attempt::superseded;  // reading the settings may have let close() in
    std::shared_ptr<StopSignal> stop = stop_;
    Outcome outcome = without_gil([&] {
        Outcome o;
        sockaddr_in address;
        o.resolve_error = resolve_ipv4(plan.host, plan.port, address);
        if (o.resolve_error != 0) return o;
        int64_t deadline = monotonic_ms() + plan.wait_ms;  // name resolution is not bounded
        o.connected = connection->start_connect(address) == 0 &&
                      connection->wait_connected(deadline, *stop) == Readiness::ready &&
                      connection->pending_error() == 0;
        return o;
    });
    if (!counts(run)) {  // closed or switched meanwhile: this attempt discards itself
        connection->shut();
        return Attempt::superseded;
    }
    if (outcome.resolve_error != 0) {
        error = resolution_error(outcome.resolve_error);
        return Attempt::failed;
    }
    if (!outcome.connected) {
        error = os_error(kConnectTimeOut);
        return Attempt::failed;
    }
    link.set(Attr::connected, nb::bool_(true));
    bool receiving = false;
    if (auto failure = py::guard([&] { receiving = start_receiving(self, link, run, connection, plan); })) {
        connection->shut();  // no thread to read it: the attempt failed after all
        error = failure->error;
        return Attempt::failed;
    }
    if (!receiving) {  // closed or switched while the thread started
        connection->shut();
        return Attempt::superseded;
    }
    link.set(Attr::alive, nb::bool_(true));
    call_on_link_thread(link, Attr::on_connected, {py::static_name("recv connected").ptr()});
    return Attempt::succeeded;
}

bool StreamLink::start_receiving(nb::handle self, const Attributes& link, uint64_t run,
                                 std::shared_ptr<TcpConnection> connection, Plan& plan) {
    // Starting a thread leaves the GIL (Thread.start waits for it to run), so
    // close() or a switch may come in meanwhile; the new thread then finds its
    // run stopped and ends at once.
    nb::object thread = start_thread([self = nb::borrow(self), run, connection = std::move(connection),
                                      stop = stop_, plan = std::move(plan)] {
        nb::inst_ptr<StreamLink>(self)->receive(self, run, connection, stop, plan);
    });
    if (!counts(run)) return false;
    link.set(Attr::receive_thread, thread);
    return true;
}

void StreamLink::receive(nb::handle self, uint64_t run, const std::shared_ptr<TcpConnection>& connection,
                         const std::shared_ptr<StopSignal>& stop, const Plan& plan) {
    Attributes link(self);
    FrameDelivery delivery(link, sink_, *stop, plan.accepted);
    RunResult result;
    try {
        result = without_gil([&] { return run_receiver(*connection, *stop, plan.receive, delivery); });
    } catch (...) {  // KeyboardInterrupt or SystemExit from a callback ends the thread
        connection->shut();
        throw;
    }
    if (result.end == RunEnd::stopped || !counts(run)) return;
    nb::object error = result.end == RunEnd::handler_failed ? delivery.take_failure() : line_error(result);
    fail_line(link, error, run, /*on_link_thread=*/true);
    connect_loop(self, run);
}

void StreamLink::fail_line(const Attributes& link, nb::handle error, uint64_t run, bool on_link_thread) {
    if (!counts(run)) return;
    // This run's signal: a callback below may close the link or switch
    // servers, which must end the wait too.
    std::shared_ptr<StopSignal> stop = stop_;
    PyObject* disonnected = py::static_name("disonnected").ptr();
    if (on_link_thread) {
        call_on_link_thread(link, Attr::on_error, {error.ptr()});
        link.set(Attr::connected, nb::bool_(false));
        call_on_link_thread(link, Attr::on_disonnected, {disonnected});
    } else {
        PyObject* argument = error.ptr();
        call_guarded(link, link.get(Attr::on_error), &argument, 1);
        link.set(Attr::connected, nb::bool_(false));
        call_guarded(link, link.get(Attr::on_disonnected), &disonnected, 1);
    }
    int64_t wait_ms = 0;
    if (auto failure = py::guard([&] { wait_ms = milliseconds(link.get(Attr::reconnect_interval)); }))
        wait_ms = 5000;  // an unreadable interval must not turn retries into a spin
    without_gil([&] { return stop->sleep_until(monotonic_ms() + wait_ms); });
}

namespace {
// The link whose thread this is: a link thread runs for one link only.
thread_local const StreamLink* t_link = nullptr;
}  // namespace

nb::object StreamLink::start_thread(std::function<void()> body) {
    std::erase_if(threads_, [](const LinkThread& t) { return t.ended->try_wait(); });
    // Recorded before it runs: Thread.start() leaves the GIL, and the new
    // thread may already be inside close() (from a callback) when it returns.
    auto ended = std::make_shared<std::latch>(1);
    threads_.push_back({nb::object(), ended});
    nb::object thread;
    try {
        thread = py::start_thread([this, body = std::move(body), ended, gate = close_gate_] {
            block_async_signals();
            t_link = this;
            auto finish = [&] {
                ended->count_down();
                if (gate->occupied())
                    without_gil([&] {
                        gate->wait_until_clear();
                        return true;
                    });
            };
            try {
                body();
            } catch (...) {
                finish();
                throw;
            }
            finish();
        });
    } catch (...) {
        ended->count_down();  // never ran
        throw;
    }
    for (LinkThread& t : threads_)
        if (t.ended == ended) t.thread = thread;
    return thread;
}

bool StreamLink::on_link_thread() const { return t_link == this; }

int StreamLink::visit_threads(visitproc visit, void* arg) const {
    for (const LinkThread& t : threads_) Py_VISIT(t.thread.ptr());
    return 0;
}

void StreamLink::forget_threads() {
    // Only a link nobody can reach is cleared, and its threads have ended:
    // a running body holds its link.
    std::vector<nb::object> released;  // dropped once none is reachable from the link
    for (LinkThread& t : threads_) released.push_back(std::move(t.thread));
}

void StreamLink::wait_all_ended(bool body_only) {
    // Bodies first, until none is left running: a body may still start a
    // thread (one that began before close) while others are waited for.
    for (;;) {
        auto running = std::find_if(threads_.begin(), threads_.end(),
                                    [](const LinkThread& t) { return !t.ended->try_wait(); });
        if (running == threads_.end()) break;
        wait_ended(LinkThread(*running), /*body_only=*/true);
    }
    if (body_only) return;
    for (const LinkThread& t : std::vector<LinkThread>(threads_)) wait_ended(t, false);
}

void StreamLink::wait_ended(const LinkThread& link_thread, bool body_only) {
    // Waits leave the GIL through without_gil(), never through Thread.join(),
    // so a thread that finds the interpreter finalizing parks.
    without_gil([&] {
        link_thread.ended->wait();
        return true;
    });
    if (body_only || !link_thread.thread.is_valid()) return;
    // The body has returned; the thread only finishes its bookkeeping now.
    while (nb::cast<bool>(link_thread.thread.attr("is_alive")())) without_gil([] { return ::usleep(200); });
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
    py::publish_entry(m, py::kSendEntry, reinterpret_cast<void*>(py::SendEntry(&send_directly)));
    py::publish_entry(m, py::kSendUnlessHeldEntry,
                      reinterpret_cast<void*>(py::SendUnlessHeldEntry(&send_unless_held_directly)));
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
