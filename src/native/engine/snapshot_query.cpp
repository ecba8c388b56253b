#include "engine/snapshot_query.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "engine/service_client.hpp"
#include "py/guard.hpp"

namespace velmora::engine {

namespace {

using Clock = std::chrono::steady_clock;

nb::object respond(nb::handle module, const SnapshotQuery& q, bool ok, nb::handle error, nb::handle data) {
    return module.attr(q.response)(nb::arg("ok") = ok, nb::arg("error") = error, nb::arg("data") = data);
}

std::string text_of(nb::handle obj) { return py::safe_str(obj); }

bool names_product(nb::handle answer, const SnapshotQuery& q, nb::handle productid) {
    nb::object product = attr_or_none(answer, q.product_field);
    return text(text_of(product)).attr("strip")().equal(text(text_of(productid)).attr("strip")());
}

// Takes answers until one is about `productid` (or carries no data); none
// when the time runs out first.
std::optional<nb::object> await_answer(nb::handle queue, const SnapshotQuery& q, nb::handle productid,
                                       const QueryHooks& hooks, double timeout_seconds) {
    nb::object empty = py::import("queue").attr("Empty");
    auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        double remaining = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (remaining <= 0) return std::nullopt;
        nb::object answer;
        try {
            answer = queue.attr("get")(true, remaining);
        } catch (nb::python_error& e) {
            if (e.matches(empty)) return std::nullopt;
            throw;
        }
        if (answer.is_none() || (hooks.matches ? hooks.matches(answer) : names_product(answer, q, productid)))
            return answer;
    }
}

}  // namespace

void clear_queue(nb::handle queue) {
    nb::object mutex = queue.attr("mutex");
    mutex.attr("acquire")();
    try {
        queue.attr("queue").attr("clear")();
    } catch (...) {
        mutex.attr("release")();
        throw;
    }
    mutex.attr("release")();
}

nb::object run_snapshot_query(nb::handle client, nb::handle module, const SnapshotQuery& q,
                              nb::handle productid, std::mutex& serial, bool on_reply_thread,
                              const std::function<nb::object()>& request, const QueryHooks& hooks) {
    nb::object result;
    bool timed_out = false;
    auto failure = py::guard([&] {
        nb::object error = module.attr("Error");
        if (equals_false(client.attr("_enabled"))) {
            nb::object msg = error.attr("MSG011");
            notify(client, msg);
            result = respond(module, q, false, msg, nb::none());
            return;
        }
        std::string tag = std::string(q.tag) + text_of(productid);
        log(client, tag + q.begin_word);
        if (!nb::bool_(client.attr("_streamlink").attr("connected"))) {
            nb::object msg = error.attr("MSG014");
            notify(client, msg);
            result = respond(module, q, false, msg, nb::none());
            return;
        }
        if (hooks.check)
            if (std::optional<nb::object> refused = hooks.check()) {
                result = respond(module, q, false, *refused, nb::none());
                return;
            }
        if (on_reply_thread) {
            timed_out = true;
            return;
        }
        nb::object frame = request();
        std::unique_lock lock = lock_without_gil(serial);
        nb::object queue = client.attr(q.queue);
        clear_queue(queue);
        send_frame(client, frame);
        double timeout = nb::cast<double>(nb::float_(client.attr("timeoutinterval")));
        std::optional<nb::object> answer = await_answer(queue, q, productid, hooks, timeout);
        if (!answer) {
            timed_out = true;
            return;
        }
        log(client, tag + q.response_suffix + text_of(*answer));
        if (answer->is_none() && !q.empty_is_success)
            result = respond(module, q, false, text("查無資料"), nb::none());
        else
            result = respond(module, q, true, text(""), *answer);
    });
    if (timed_out) {
        report(client, q.timeout_text);
        return respond(module, q, false, text("timeout"), nb::none());
    }
    if (failure) {
        report(client, std::string(q.failure_prefix) + failure->text);
        return respond(module, q, false, text(failure->text), nb::none());
    }
    return result;
}

}  // namespace velmora::engine
