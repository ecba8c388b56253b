#include "modules/velmora/core/streamlink/sink_slot.hpp"

namespace velmora::streamlink {

// A sink that is let go is destroyed after the lock is released: its
// destructor may run Python code, which may assign on_message again.

void SinkSlot::engage(std::shared_ptr<FrameSink> sink, PyObject* on_message) {
    std::lock_guard lock(mutex_);
    sink_.swap(sink);
    on_message_ = sink_ ? on_message : nullptr;
}

void SinkSlot::on_message_assigned(PyObject* value) {
    std::shared_ptr<FrameSink> released;
    std::lock_guard lock(mutex_);
    if (value != on_message_) {
        released.swap(sink_);
        on_message_ = nullptr;
    }
}

void SinkSlot::clear() { engage(nullptr, nullptr); }

void SinkSlot::detach() {
    if (std::shared_ptr<FrameSink> sink = current()) sink->detach();
}

std::shared_ptr<FrameSink> SinkSlot::current() const {
    std::lock_guard lock(mutex_);
    return sink_;
}

std::shared_ptr<FrameSink> sink_from_capsule(nb::handle capsule) {
    if (!PyCapsule_IsValid(capsule.ptr(), kFrameSinkCapsuleName))
        throw nb::type_error("a frame sink must be a \"velmora.FrameSink\" capsule");
    auto* held =
        static_cast<std::shared_ptr<FrameSink>*>(PyCapsule_GetPointer(capsule.ptr(), kFrameSinkCapsuleName));
    return *held;
}

}  // namespace velmora::streamlink
