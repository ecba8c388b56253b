#include "sink_slot.hpp"

namespace velmora::streamlink {

void SinkSlot::engage(std::shared_ptr<FrameSink> sink, PyObject* on_message) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    on_message_ = sink_ ? on_message : nullptr;
}

void SinkSlot::on_message_assigned(PyObject* value) {
    std::lock_guard lock(mutex_);
    if (value != on_message_) {
        sink_.reset();
        on_message_ = nullptr;
    }
}

void SinkSlot::clear() { engage(nullptr, nullptr); }

std::shared_ptr<FrameSink> SinkSlot::current() const {
    std::lock_guard lock(mutex_);
    return sink_;
}

std::shared_ptr<FrameSink> sink_from_capsule(nb::handle capsule) {
    if (!PyCapsule_IsValid(capsule.ptr(), kFrameSinkCapsuleName))
        throw nb::type_error("a frame sink must be a \"velmora.FrameSink\" capsule");
    auto* held = static_cast<std::shared_ptr<FrameSink>*>(PyCapsule_GetPointer(capsule.ptr(), kFrameSinkCapsuleName));
    return *held;
}

}  // namespace velmora::streamlink
