// The receive loop of a stream link, in plain C++: waits for data (or the
// line watch's next test), reads up to 64 KiB at a time, cuts whole frames and
// hands each read's frames to a handler in one batch; sends the keep-alive
// frame after a silence and declares a silent line dead. Runs without the GIL.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/stop_signal.hpp"
#include "core/tcp_connection.hpp"

namespace velmora {

// What every frame a server sends on the line looks like. A frame whose end
// byte is another means the line is out of step: its byte count was wrong,
// and every frame cut after it would be read from the wrong place. A frame
// that does end with the family's end byte is whole, whatever its head: one
// of a head no server of the family sends is dropped, and the line stays up
// (a stream out of step puts the end byte at the announced length only by
// chance, and the frames after it then catch it).
struct FrameFamily {
    bool known = false;  // otherwise any end byte and head pass
    unsigned char end = 0;
    std::bitset<256> heads;

    bool in_step(std::string_view frame) const {
        return !known || static_cast<unsigned char>(frame.back()) == end;
    }
    bool sends(std::string_view frame) const {
        return !known || heads.test(static_cast<unsigned char>(frame.front()));
    }
};

struct ReceiveSettings {
    int64_t alive_ms = 30000;  // silence after which the line is dead
    int64_t lead_ms = 5000;    // the keep-alive goes out this long before
    bool has_keep_alive = false;
    std::string keep_alive_frame;
    FrameFamily family;
};

class ReceiveHandler {
public:
    virtual ~ReceiveHandler() = default;
    // The whole frames of one read, in arrival order; views valid during the
    // call only. Returning false fails the line (the handler keeps the reason).
    virtual bool on_frames(std::span<const std::string_view> frames) = 0;
    // The whole frames of the same read whose head no server of the family
    // sends, after on_frames: they are dropped, the handler may note them.
    virtual void on_unknown_frames(std::span<const std::string_view> frames) = 0;
    // `alive` changed: false at the keep-alive turn, true on data after it.
    virtual void on_alive_changed(bool alive) = 0;
};

enum class RunEnd {
    stopped,         // the stop signal fired: ends without a report
    line_failed,     // read or keep-alive failure, peer closed, expiry, out of step
    handler_failed,  // the handler returned false
};

struct RunResult {
    RunEnd end = RunEnd::stopped;
    int error = 0;          // errno of a line failure, 0 for our own texts
    const char* text = "";  // our own text when error is 0
};

inline constexpr const char* kPeerClosedText = "connection closed by peer";
inline constexpr const char* kExpiredText = "expired heartbeat'";
inline constexpr const char* kOutOfStepText = "frames out of step";

// Runs until stopped or failed; the buffer and the silence clock start fresh.
RunResult run_receiver(TcpConnection& connection, const StopSignal& stop, const ReceiveSettings& settings,
                       ReceiveHandler& handler);

}  // namespace velmora
