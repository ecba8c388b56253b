// A stream client's C++ frame sink, as the lifecycle engine drives it: it is
// replaced at every start, detached when its link closes, and also serves the
// Python-level message handler.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "core/frame_sink.hpp"
#include "py/common.hpp"

namespace velmora::engine {

class ClientSink : public FrameSink {
public:
    // GIL held: the frames a Python caller hands to the message handler.
    virtual void dispatch(std::span<const std::string_view> frames) = 0;
    // True on a thread that is delivering this sink's frames: a query made there
    // would wait for a reply only this thread can deliver.
    virtual bool delivering_here() const = 0;
    // How the message handler reports a frame it could not deliver.
    virtual std::string_view failure_prefix() const = 0;

    // Notes each on the client's log; takes the GIL itself.
    void on_unknown_frames(std::span<const std::string_view> frames) final;

    // A capsule (kFrameSinkCapsuleName) owning a shared reference to `sink`,
    // as a stream link's `_set_frame_sink` takes it.
    static nb::object capsule(std::shared_ptr<ClientSink> sink);

protected:
    // GIL held: the client, or None once it is gone.
    virtual nb::object client() const = 0;
};

}  // namespace velmora::engine
