// A stream client's C++ frame sink, as the lifecycle engine drives it: it is
// replaced at every start, detached when its link closes, and also serves the
// Python-level message handler.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "core/frame_sink.hpp"
#include "py/common.hpp"
#include "py/gil.hpp"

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
    // GIL held. Holds `client` weakly: the client owns the link that owns the sink.
    explicit ClientSink(nb::handle client);
    // GIL held: the client, or None once it is gone.
    nb::object client() const { return nb::borrow(PyWeakref_GetObject(client_ref_.get().ptr())); }

private:
    py::AnyThreadRef client_ref_;  // a weakref: the sink's last owner may be a link thread
};

}  // namespace velmora::engine
