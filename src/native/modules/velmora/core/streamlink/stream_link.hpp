// The C++ side of a `StreamLink`: connection attempts and reconnection, the
// receive thread, close and the writer path. Python-visible state lives in
// the instance __dict__ (see attributes.hpp); what is kept here is what the
// link's own threads need to agree on. The Python operations and the binding
// are in stream_link.cpp, the threads' code in link_threads.cpp, what an
// attempt reads from the attributes in link_settings.hpp.
//
// Runs. Every `connect` starts a new run (a generation) with its own stop
// signal; `connect` and `close` fire the old run's signal, which cuts short
// every wait of that run, and from then on nothing that run does counts: an
// attempt that succeeds discards itself, a failure is not reported, no
// reconnection follows. Transitions happen with the GIL held, so a thread
// that holds the GIL and sees its run current may act on it.
#pragma once

#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <vector>

#include "core/stop_signal.hpp"
#include "core/tcp_connection.hpp"
#include "modules/velmora/core/streamlink/attributes.hpp"
#include "modules/velmora/core/streamlink/close_gate.hpp"
#include "modules/velmora/core/streamlink/sink_slot.hpp"

namespace velmora::streamlink {

struct ConnectPlan;

class StreamLink {
public:
    ~StreamLink();

    // Python operations, GIL held; `self` is this link's Python object.
    void connect(nb::handle self);
    // `bodies_only`: waits for the threads' C++ bodies to return, not for
    // the threads themselves to end (see script_exit.cpp).
    void close(nb::handle self, bool bodies_only = false);
    // `_excetion_for_error` on the caller's thread: errors of on_error propagate.
    void report_failure(nb::handle self, nb::handle error);
    // Writes one whole frame on the current connection (GIL released); false
    // when `held` skips a line still held for its opener.
    bool send(nb::handle frame, WhileHeld held = WhileHeld::wait);
    void set_frame_sink(nb::handle self, nb::handle capsule, nb::handle on_message);
    void on_message_assigned(PyObject* value) { sink_.on_message_assigned(value); }
    // From now on a close cuts the line at once instead of ending it in order.
    void cut_line_on_close() { ends_in_order_ = false; }

    // The collector's view of the threads the link holds (tp_traverse,
    // tp_clear): a thread may lead back to the link, e.g. through the
    // user's threading.excepthook that refers to the client.
    int visit_threads(visitproc visit, void* arg) const;
    void forget_threads();

    // Whether the calling thread is a thread of any link (touches no Python object).
    static bool on_any_link_thread();

private:
    enum class Attempt { succeeded, failed, superseded };

    bool counts(uint64_t run) const { return enabled_ && run == run_; }
    // Attempts until one succeeds or the run no longer counts (connect thread,
    // or the thread whose line failed).
    void connect_loop(nb::handle self, uint64_t run);
    Attempt attempt(nb::handle self, const Attributes& link, uint64_t run, nb::object& error);
    // False when the run stopped while the thread was starting.
    bool start_receiving(nb::handle self, const Attributes& link, uint64_t run,
                         std::shared_ptr<TcpConnection> connection, ConnectPlan& plan);
    void receive(nb::handle self, uint64_t run, const std::shared_ptr<TcpConnection>& connection,
                 const std::shared_ptr<StopSignal>& stop, const ConnectPlan& plan);
    // Reports a failed line or attempt, then waits before the next attempt.
    void fail_line(const Attributes& link, nb::handle error, uint64_t run, bool on_link_thread);

    // A link thread, and the latch its body opens when it returns: close()
    // waits on the latch without the GIL, so a closing thread that finds the
    // interpreter finalizing can park instead of being unwound by it.
    struct LinkThread {
        nb::object thread;  // unset until Thread.start() has returned
        std::shared_ptr<std::latch> ended;
    };
    nb::object start_thread(std::function<void()> body);
    // True on a thread this link started (its body may be closing the link).
    bool on_link_thread() const;
    // Waits for the thread's body to return, and unless `body_only`, for the
    // thread itself to end.
    void wait_ended(const LinkThread& link_thread, bool body_only);
    // Waits for every thread the link started (close).
    void wait_all_ended(bool body_only);

    bool enabled_ = true;
    bool ends_in_order_ = true;  // a close waits (bounded) for the server to take what was written
    uint64_t run_ = 0;
    std::shared_ptr<StopSignal> stop_ = std::make_shared<StopSignal>();  // none once closed
    std::shared_ptr<TcpConnection> connection_;                          // of the latest attempt
    std::vector<LinkThread> threads_;                                    // started and maybe still running
    SinkSlot sink_;
    std::shared_ptr<CloseGate> close_gate_ = std::make_shared<CloseGate>();
};

void bind_stream_link(nb::module_ m);

}  // namespace velmora::streamlink
