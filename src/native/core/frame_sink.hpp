// The contract between a stream link's receive thread and a C++ client.
#pragma once

#include <span>
#include <string_view>

namespace velmora {

// Receives whole frames (header, body, end byte) whose head the client
// accepts, in arrival order, a batch at a time. Runs on the link's receive
// thread WITHOUT the GIL: an implementation takes the GIL itself, once per
// batch, only to build Python records and call user callbacks. The views are
// valid for the duration of the call only. It should not throw: an exception
// that escapes reaches the link's `on_error` as a RuntimeError.
//
// Handing a sink to a link: `link._set_frame_sink(capsule, on_message)`, where
// `capsule` is a PyCapsule named kFrameSinkCapsuleName whose pointer is a heap
// `std::shared_ptr<FrameSink>*` owned (deleted) by the capsule; the link keeps
// its own copy of the shared_ptr. The sink replaces Python delivery only while
// `link.on_message` is that very `on_message` object (identity; pass the object
// the link holds, since every `client.method` access makes a new bound
// method): once anyone assigns another `on_message`, the link drops the sink
// for good and calls `on_message` again. Keep-alive frames never reach the
// sink; they go to `on_alive`. `close()` detaches the sink (see `detach`) and
// drops it, so a sink may hold references to its client without keeping a
// closed link's cycle alive. The last reference may go on the receive thread
// without the GIL: a destructor that drops Python references takes the GIL
// itself.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void on_frames(std::span<const std::string_view> frames) = 0;
    // Whole frames of a head no server of the line sends, which the link
    // drops; the same thread and rules as on_frames. The client may note them.
    virtual void on_unknown_frames(std::span<const std::string_view>) {}
    // Any thread, with or without the GIL: the link is closed. Nothing more is
    // delivered, not even the rest of a batch under way.
    virtual void detach() = 0;
};

inline constexpr const char* kFrameSinkCapsuleName = "velmora.FrameSink";

}  // namespace velmora
