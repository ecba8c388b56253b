/*
 * Sorts the frames of a batch by their first byte and hands them on in order, to a C++ sink or to
 * Python callbacks. The sink is looked up once per batch, and the shared pointer keeps it alive
 * until the batch is done. On the sink path accepted frames gather in pending_ and are flushed
 * before a keep-alive frame and at the end. A false result means that failure_ holds the error for
 * take_failure.
 */
#include "modules/velmora/core/streamlink/frame_delivery.hpp"

#include <exception>
#include <optional>
#include <string>

#include "core/frame_codes.hpp"
#include "modules/velmora/core/streamlink/callbacks.hpp"
#include "modules/velmora/core/streamlink/gil.hpp"
#include "py/errors.hpp"
#include "py/text.hpp"

namespace velmora::streamlink {
namespace {

// Rethrows the exception being handled to learn its type, so it may only be called from within a
// catch block; elsewhere the bare throw would terminate the process.
std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

// The frame must not be empty. The head is made unsigned before it indexes the set: 0xFF as a
// signed char is -1, which would become a huge index and make test() throw. Keep-alive heads are
// matched first, so they go to on_alive even when the accepted set contains them.
FrameDelivery::Route FrameDelivery::route(std::string_view frame) const {
    auto head = static_cast<unsigned char>(frame.front());
    if (head == codes::kHeadAlive || head == codes::kStockHeadAlive) return Route::alive;
    return accepted_.test(head) ? Route::message : Route::drop;
}

bool FrameDelivery::on_frames(std::span<const std::string_view> frames) {
    if (std::shared_ptr<FrameSink> sink = sink_.current()) return deliver_to_sink(*sink, frames);
    py::GilOrPark gil;
    return deliver_to_python(frames);
}

void FrameDelivery::on_unknown_frames(std::span<const std::string_view> frames) {
    if (std::shared_ptr<FrameSink> sink = sink_.current()) sink->on_unknown_frames(frames);
}

void FrameDelivery::on_alive_changed(bool alive) {
    py::GilOrPark gil;
    link_.set(Attr::alive, nb::bool_(alive));
}

template <typename Body>
bool FrameDelivery::unless_failed(Body&& body) {
    try {
        body();
        return true;
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_Exception)) throw;
        // Takes its own reference, since the caught exception is gone once this block ends.
        failure_ = nb::borrow(e.value());
        return false;
    }
}

// The error kept here is one that on_error raised, or one from reading the attribute; the
// callback's own error has already gone to on_error.
bool FrameDelivery::call_guarded(Attr callback, PyObject* argument) {
    return unless_failed([&] { streamlink::call_guarded(link_, link_.get(callback), &argument, 1); });
}

bool FrameDelivery::deliver_to_python(std::span<const std::string_view> frames) {
    PyObject* recv_alive = py::static_name("recv alive").ptr();
    for (std::string_view frame : frames) {
        // Tested before each frame because the previous callback may have stopped the run. The
        // result is still true, as a stop is not a failure.
        if (stop_.triggered()) break;
        switch (route(frame)) {
            case Route::alive:
                if (!call_guarded(Attr::on_alive, recv_alive)) return false;
                break;
            case Route::message: {
                // The bytes object copies the frame, so a callback may keep it after the batch's
                // buffer is reused.
                nb::bytes message(frame.data(), frame.size());
                if (!call_guarded(Attr::on_message, message.ptr())) return false;
                break;
            }
            case Route::drop:
                break;
        }
    }
    return true;
}

bool FrameDelivery::deliver_to_sink(FrameSink& sink, std::span<const std::string_view> frames) {
    pending_.clear();
    for (std::string_view frame : frames) {
        Route where = route(frame);
        if (where == Route::message) {
            pending_.push_back(frame);
        } else if (where == Route::alive) {
            // Flushing first keeps the order: message, message, alive, message gives a sink call
            // with two frames, then on_alive, then a sink call with one.
            if (!flush_to_sink(sink)) return false;
            py::GilOrPark gil;
            if (!deliver_to_python({&frame, 1})) return false;
            if (stop_.triggered()) return true;  // on_alive closed the link
        }
    }
    return flush_to_sink(sink);
}

bool FrameDelivery::flush_to_sink(FrameSink& sink) {
    if (pending_.empty()) return true;
    std::optional<std::string> failed;
    try {
        sink.on_frames(pending_);
    } catch (...) {
        // The text is copied out because the exception may not outlive this block, while the GIL
        // is taken only further down.
        failed = current_exception_text();
    }
    pending_.clear();
    if (!failed) return true;
    // A sink should not throw; what escapes is reported like a raising
    // on_message: on_error receives it, and an error of on_error fails the line.
    py::GilOrPark gil;
    return unless_failed([&] {
        nb::object error = py::owned(PyObject_CallFunction(PyExc_RuntimeError, "s", failed->c_str()));
        report_to_on_error(link_, error);
    });
}

}  // namespace velmora::streamlink
