#include "engine/snapshot_query.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "engine/client_texts.hpp"
#include "engine/service_client.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/guard.hpp"
#include "py/thread_end.hpp"

namespace velmora::engine {

namespace {

using SteadyClock = std::chrono::steady_clock;

nb::object respond(nb::handle module, const SnapshotQuery& q, bool ok, nb::handle error, nb::handle data) {
    return py::call_parking_keywords(module.attr(q.response),
                                     {{"ok", nb::bool_(ok)}, {"error", error}, {"data", data}});
}

// The outcome of a query on a client that is not enabled.
nb::object disabled(nb::handle client, nb::handle module, const SnapshotQuery& q) {
    return respond(module, q, false, refuse_not_enabled(client, module.attr("Error")), nb::none());
}

// The outcome of a query that finds no line up; once a logout closed the
// client under the query, that of a closed client.
nb::object line_down(nb::handle client, nb::handle module, const SnapshotQuery& q,
                     const Admission& admission) {
    if (admission.revoked()) return disabled(client, module, q);
    nb::object msg = module.attr("Error").attr("MSG014");
    notify(client, msg);
    return respond(module, q, false, msg, nb::none());
}

bool names_product(nb::handle answer, const SnapshotQuery& q, nb::handle productid) {
    nb::object product = attr_or_none(answer, q.product_field);
    return text(py::safe_str(product)).attr("strip")().equal(text(py::safe_str(productid)).attr("strip")());
}

// The client's `timeoutinterval`: a number of seconds, not negative, that a
// wait can take (the interpreter's own waits stop at threading.TIMEOUT_MAX).
double query_timeout(nb::handle client) {
    nb::object value = client.attr("timeoutinterval");
    PyObject* p = value.ptr();
    double seconds = -1;
    if (PyFloat_Check(p))
        seconds = PyFloat_AS_DOUBLE(p);
    else if (PyLong_Check(p))
        seconds = PyLong_AsDouble(p);  // a huge integer gives -1 and an error
    if (PyErr_Occurred()) PyErr_Clear();
    static const double longest = nb::cast<double>(py::import("threading").attr("TIMEOUT_MAX"));
    if (!std::isfinite(seconds) || seconds < 0 || seconds > longest) {
        py::raise_message(PyExc_ValueError, texts::kBadTimeout);
    }
    return seconds;
}

// Takes answers until one is about `productid` (or carries no data), passing
// over the replies still owed to earlier queries; none when the time runs
// out first; ClientSessions::ended_marker() when the session ends first. A
// record names what it answers, so only an answer without data is taken for
// an owed one. `heard`: a reply came that was not about `productid` while
// nothing was owed, so it was this query's own.
std::optional<nb::object> await_answer(const QueryTarget& t, nb::handle queue, const SnapshotQuery& q,
                                       nb::handle productid, const QueryHooks& hooks, double timeout_seconds,
                                       bool& heard) {
    nb::object empty = py::import("queue").attr("Empty");
    auto deadline = SteadyClock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        double remaining = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
        if (remaining <= 0) return std::nullopt;
        nb::object answer;
        try {
            answer = py::call_parking(queue.attr("get"), nb::bool_(true), nb::float_(remaining));
        } catch (nb::python_error& e) {
            if (e.matches(empty)) return std::nullopt;
            throw;
        }
        if (answer.is(ClientSessions::ended_marker())) return answer;
        bool ours = answer.is_none() ? false
                    : hooks.matches  ? hooks.matches(answer)
                                     : names_product(answer, q, productid);
        if (ours) return answer;
        if (t.lane.owed(t.connection.load()) > 0) {
            t.lane.arrived(1);  // the late answer of an earlier query
            continue;
        }
        if (answer.is_none() && q.empty_ends_wait) return answer;
        heard = true;
    }
}

}  // namespace

size_t QueryLane::owed(uint64_t connection) {
    if (connection != connection_) {  // a reconnect: nothing is owed on the new line
        forget_at_.clear();
        connection_ = connection;
        owed_on_.store(connection);
    }
    auto now = SteadyClock::now();
    while (!forget_at_.empty() && forget_at_.front() <= now) forget_at_.pop_front();
    mirror_owed();
    return forget_at_.size();
}

void QueryLane::mirror_owed() {
    auto last = std::max_element(forget_at_.begin(), forget_at_.end());
    owed_until_.store(last == forget_at_.end() ? 0 : last->time_since_epoch().count());
}

void QueryLane::arrived(size_t count) {
    forget_at_.erase(forget_at_.begin(), forget_at_.begin() + std::min(count, forget_at_.size()));
    mirror_owed();
}

void QueryLane::timed_out(uint64_t connection, double forget_after) {
    owed(connection);
    constexpr double kLongest = 365 * 24 * 3600.0;  // beyond it the clock's count would overflow
    forget_at_.push_back(SteadyClock::now() +
                         std::chrono::duration_cast<SteadyClock::duration>(
                             std::chrono::duration<double>(std::min(forget_after, kLongest))));
    mirror_owed();
}

size_t clear_queue(nb::handle queue) {
    nb::object mutex = queue.attr("mutex");
    py::call_parking(mutex.attr("acquire"));
    size_t held = 0;
    try {
        nb::object items = queue.attr("queue");
        held = nb::len(items);
        items.attr("clear")();
    } catch (...) {
        mutex.attr("release")();
        throw;
    }
    mutex.attr("release")();
    return held;
}

nb::object run_snapshot_query(const QueryTarget& t, const SnapshotQuery& q, nb::handle productid,
                              const std::function<nb::object()>& request, const QueryHooks& hooks) {
    nb::handle client = t.client, module = t.module;
    nb::object result;
    bool timed_out = false;
    std::optional<Admission> admission;
    auto failure = py::guard([&] {
        py::check_texts(hooks.texts);
        admission = Admission::of(client, &t.sessions);
        if (!admission) {
            result = disabled(client, module, q);
            return;
        }
        std::string tag = std::string(q.tag) + py::safe_str(productid);
        log(client, tag + q.begin_word);
        if (!nb::bool_(admission->link().attr("connected"))) {
            result = line_down(client, module, q, *admission);
            return;
        }
        if (hooks.check)
            if (std::optional<nb::object> refused = hooks.check()) {
                result = respond(module, q, false, *refused, nb::none());
                return;
            }
        if (t.on_reply_thread) {
            timed_out = true;
            return;
        }
        double timeout = query_timeout(client);
        nb::object frame = request();
        uint64_t session = admission->session();
        if (!py::without_gil([&] { return t.lane.take_turn_without_gil(t.sessions, session); })) {
            result = disabled(client, module, q);  // a logout came while the query waited for its turn
            return;
        }
        struct TurnHeld {
            QueryLane& lane;
            ClientSessions& sessions;
            ~TurnHeld() { lane.give_turn(sessions); }
        } turn{t.lane, t.sessions};
        // The turn may come after a logout and a new login: an ended
        // session's query goes nowhere.
        if (admission->revoked()) {
            result = disabled(client, module, q);
            return;
        }
        nb::object queue = client.attr(t.queue);
        t.lane.owed(t.connection.load());
        // Whatever waits there now answers nobody (an owed answer that came late).
        t.lane.arrived(clear_queue(queue));
        ClientSessions::QueueRead reading(t.sessions, queue);
        QueryLane::Waiting waiting(t.lane);
        if (hooks.send)
            hooks.send(*admission, frame, timeout);
        else
            admission->send(frame);
        // Read once the frame is out: on a new line it waited for the login,
        // which the connect handler sends after counting the line.
        uint64_t sent_on = t.connection.load();
        bool heard = false;
        std::optional<nb::object> answer = await_answer(t, queue, q, productid, hooks, timeout, heard);
        if (answer && answer->is(ClientSessions::ended_marker())) {
            result = disabled(client, module, q);  // a logout came while the query waited for its reply
            return;
        }
        if (answer && answer->is_none() && q.empty_is_timeout) {
            timed_out = true;  // its own reply came without its kind: nothing is owed
            return;
        }
        if (!answer) {
            // Its reply is still owed, unless one came that did not answer
            // it or the line it was asked on is gone.
            if (!heard && t.counts_owed && sent_on == t.connection.load()) t.lane.timed_out(sent_on, timeout);
            timed_out = true;
            return;
        }
        log(client, tag + q.response_suffix + py::safe_str(*answer));
        if (answer->is_none() && !q.empty_is_success)
            result = respond(module, q, false, text(texts::kNoData), nb::none());
        else
            result = respond(module, q, true, text(""), *answer);
    });
    // A logout closed the client under the call (its line went, its reply
    // was dropped): the answer of a closed client.
    if ((timed_out || failure) && admission && admission->revoked()) return disabled(client, module, q);
    if (timed_out) {
        report(client, q.timeout_text);
        return respond(module, q, false, text(texts::kTimeout), nb::none());
    }
    // The line went down meanwhile, or was not logged in in time: the answer of the link check.
    if (failure && line_is_gone(failure->error)) return line_down(client, module, q, *admission);
    if (failure) {
        report(client, std::string(q.failure_prefix) + failure->text);
        return respond(module, q, false, text(failure->text), nb::none());
    }
    return result;
}

}  // namespace velmora::engine
