// A frame sink for tests: records what a stream link hands it, and whether
// it was called without the GIL as the contract says.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/frame_sink.hpp"
#include "py/common.hpp"

namespace {

class RecordingSink final : public velmora::FrameSink {
public:
    void on_frames(std::span<const std::string_view> frames) override {
        // Guards the counters and kept frames against stats, which takes this mutex while holding
        // the GIL. Code under the lock here must therefore not wait for the GIL, or the two could
        // block each other.
        std::lock_guard lock(mutex_);
        if (PyGILState_Check()) ++calls_with_gil_;
        ++batches_;
        for (std::string_view f : frames) {
            ++count_;
            // Copied because stats reads the bytes after this call has returned. With keep off,
            // the counters still advance.
            if (keep_) kept_.emplace_back(f);
        }
    }
    void detach() override {}  // records what it is handed, closed or not

    explicit RecordingSink(bool keep) : keep_(keep) {}

    nb::dict stats() {
        std::lock_guard lock(mutex_);
        nb::list frames;
        for (const std::string& f : kept_) frames.append(nb::bytes(f.data(), f.size()));
        nb::dict d;
        d["count"] = count_;
        d["batches"] = batches_;
        d["calls_with_gil"] = calls_with_gil_;
        d["frames"] = frames;
        return d;
    }

private:
    std::mutex mutex_;
    bool keep_;
    size_t count_ = 0, batches_ = 0, calls_with_gil_ = 0;
    std::vector<std::string> kept_;
};

using Held = std::shared_ptr<velmora::FrameSink>;

// Borrows the sink from a capsule made by new_sink. Another capsule name yields null with a Python
// error set, which is rethrown; the downcast itself is unchecked.
RecordingSink& sink_of(nb::handle capsule) {
    auto* held = static_cast<Held*>(PyCapsule_GetPointer(capsule.ptr(), velmora::kFrameSinkCapsuleName));
    if (!held) throw nb::python_error();
    return static_cast<RecordingSink&>(**held);
}

}  // namespace

NB_MODULE(_sinktest, m) {
    m.def(
        "new_sink",
        [](bool keep) {
            // The capsule owns one reference, and its deleter drops just that one: the sink lives
            // on while another holder remains.
            return nb::capsule(new Held(std::make_shared<RecordingSink>(keep)),
                               velmora::kFrameSinkCapsuleName,
                               [](void* p) noexcept { delete static_cast<Held*>(p); });
        },
        nb::arg("keep") = true, "A capsule holding a sink that records the frames it receives.");
    m.def("stats", [](nb::handle capsule) { return sink_of(capsule).stats(); });
}
