// The frame sink a C++ client handed to a link (see core/frame_sink.hpp).
#pragma once

#include <memory>
#include <mutex>

#include "core/frame_sink.hpp"
#include "py/common.hpp"

namespace velmora::streamlink {

class SinkSlot {
public:
    // GIL held. Uses `sink` while the link's on_message is `on_message`.
    void engage(std::shared_ptr<FrameSink> sink, PyObject* on_message);
    // GIL held: the link's on_message was assigned or deleted (value null).
    void on_message_assigned(PyObject* value);
    void clear();
    // The link is closed: the sink in use, if any, delivers nothing more.
    void detach();
    // Any thread, without the GIL: the sink in use, or null.
    std::shared_ptr<FrameSink> current() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<FrameSink> sink_;
    // Compared by identity only; the link's __dict__ holds it while engaged.
    PyObject* on_message_ = nullptr;
};

// The sink in a "velmora.FrameSink" capsule; raises TypeError for anything else.
std::shared_ptr<FrameSink> sink_from_capsule(nb::handle capsule);

}  // namespace velmora::streamlink
