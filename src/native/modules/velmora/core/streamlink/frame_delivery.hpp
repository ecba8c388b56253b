// Hands the frames of each read to the link: keep-alive frames to
// `on_alive`, accepted frames to the client's C++ sink when one is engaged,
// else to `on_message`; other frames are dropped. Order is kept across
// all of them, and once the run is stopped (close, a server switch) the rest
// of the batch is dropped: a closed link calls nobody.
#pragma once

#include <bitset>
#include <vector>

#include "core/stream_receiver.hpp"
#include "modules/velmora/core/streamlink/attributes.hpp"
#include "modules/velmora/core/streamlink/sink_slot.hpp"

namespace velmora::streamlink {

using HeadSet = std::bitset<256>;

class FrameDelivery final : public ReceiveHandler {
public:
    FrameDelivery(const Attributes& link, const SinkSlot& sink, const StopSignal& stop, HeadSet accepted)
        : link_(link), sink_(sink), stop_(stop), accepted_(accepted) {}

    // Without the GIL; takes it once per batch for Python delivery.
    bool on_frames(std::span<const std::string_view> frames) override;
    // Without the GIL: to the sink, which notes them; Python delivery drops them unseen.
    void on_unknown_frames(std::span<const std::string_view> frames) override;
    void on_alive_changed(bool alive) override;

    // GIL held: the error of the callback that failed the line.
    nb::object take_failure() { return std::move(failure_); }

private:
    enum class Route { drop, alive, message };
    Route route(std::string_view frame) const;

    // GIL held for the whole batch.
    bool deliver_to_python(std::span<const std::string_view> frames);
    // A sink for accepted frames, the GIL only for keep-alive frames.
    bool deliver_to_sink(FrameSink& sink, std::span<const std::string_view> frames);
    bool flush_to_sink(FrameSink& sink);
    // GIL held. False when the callback guard let an error through.
    bool call_guarded(Attr callback, PyObject* argument);
    // GIL held. Runs `body`; an `Exception` it lets through fails the line.
    template <typename Body>
    bool unless_failed(Body&& body);

    const Attributes& link_;
    const SinkSlot& sink_;
    const StopSignal& stop_;
    HeadSet accepted_;
    std::vector<std::string_view> pending_;  // accepted frames not yet sunk
    nb::object failure_;
};

}  // namespace velmora::streamlink
