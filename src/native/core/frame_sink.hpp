// The contract between a stream link's receive thread and a C++ client.
#pragma once

#include <span>
#include <string_view>

namespace velmora {

// Receives whole frames (header, body, end byte) whose head the client
// accepts, in arrival order, a batch at a time. Runs on the link's receive
// thread WITHOUT the GIL: an implementation takes the GIL itself, once per
// batch, only to build Python records and call user callbacks. The views are
// valid for the duration of the call only.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void on_frames(std::span<const std::string_view> frames) = 0;
};

}  // namespace velmora
