// The link's threads: the connect loop and its attempts, the receive run,
// and the bookkeeping by which close() waits for every thread it started.
#include <unistd.h>

#include <algorithm>

#include "core/clock.hpp"
#include "core/stream_receiver.hpp"
#include "core/thread_signals.hpp"
#include "modules/velmora/core/streamlink/callbacks.hpp"
#include "modules/velmora/core/streamlink/frame_delivery.hpp"
#include "modules/velmora/core/streamlink/gil.hpp"
#include "modules/velmora/core/streamlink/link_settings.hpp"
#include "modules/velmora/core/streamlink/link_socket.hpp"
#include "modules/velmora/core/streamlink/os_errors.hpp"
#include "modules/velmora/core/streamlink/stream_link.hpp"
#include "py/guard.hpp"
#include "py/text.hpp"
#include "py/threads.hpp"

namespace velmora::streamlink {

namespace {

constexpr const char* kConnectTimeOut = "connect time out";

nb::object line_error(const RunResult& result) {
    return result.error != 0 ? os_error(result.error) : os_error(result.text);
}

}  // namespace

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

    ConnectPlan plan;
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
                                 std::shared_ptr<TcpConnection> connection, ConnectPlan& plan) {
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
                         const std::shared_ptr<StopSignal>& stop, const ConnectPlan& plan) {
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

bool StreamLink::on_any_link_thread() { return t_link != nullptr; }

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
