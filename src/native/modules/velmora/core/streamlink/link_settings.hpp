// What a link reads from its attributes at the start of each connection
// attempt: plain values its threads work with without the GIL. The readers
// hold the GIL and raise on a value they cannot use.
#pragma once

#include <cstdint>
#include <string>

#include "core/stream_receiver.hpp"
#include "modules/velmora/core/streamlink/attributes.hpp"
#include "modules/velmora/core/streamlink/frame_delivery.hpp"

namespace velmora::streamlink {

// What one attempt and the receive run it starts work with, read from the
// attributes at the start of the attempt.
struct ConnectPlan {
    std::string host;
    uint16_t port = 0;
    int64_t wait_ms = 0;  // reconnect_interval: the connect wait, the send deadline
    ReceiveSettings receive;
    HeadSet accepted;
};

std::string host_text(nb::handle host);
uint16_t port_number(nb::handle port);
// Seconds as whole milliseconds; 0 when negative or NaN.
int64_t milliseconds(nb::handle seconds);
HeadSet accepted_heads(nb::handle accepthead);
void fill_receive_settings(const Attributes& link, int64_t lead_ms, ReceiveSettings& out);

// A keep-alive frame that is a whole frame tells the family the line speaks:
// every frame ends with its end byte and carries a head a server sends (one
// accepted, a keep-alive, a login acknowledgement).
FrameFamily family_of(const ReceiveSettings& receive, const HeadSet& accepted);

}  // namespace velmora::streamlink
