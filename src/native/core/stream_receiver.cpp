/*
 * Runs one link's receive loop on the calling thread. Each turn waits for bytes or the line
 * watch's next test, reads into the cutter's buffer, hands the whole frames to the handler, then
 * lets the watch decide on a keep-alive or an expiry. The stop signal is checked again after steps
 * that may take time, so a requested end is not reported as a failure.
 */
#include "core/stream_receiver.hpp"

#include <cerrno>
#include <vector>

#include "core/clock.hpp"
#include "core/frame_cutter.hpp"
#include "core/line_watch.hpp"

namespace velmora {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

RunResult line_failure(int error, const char* text = "") { return {RunEnd::line_failed, error, text}; }

// Why a read or a write ended the line: a failed send of another writer
// that shut the socket, the socket closed under us, or the read's own error.
RunResult read_failure(TcpConnection& connection, long result) {
    // Asked first: a failed write shuts the socket, and this read then sees only an end of stream
    // or EBADF. A send that ended in ETIMEDOUT would otherwise pass for a close by the peer.
    if (int sent = connection.send_failure()) return line_failure(sent);
    if (result == 0) return line_failure(0, kPeerClosedText);
    return line_failure(int(-result));
}

}  // namespace

RunResult run_receiver(TcpConnection& connection, const StopSignal& stop, const ReceiveSettings& settings,
                       ReceiveHandler& handler) {
    FrameCutter cutter;
    LineWatch watch(settings.alive_ms, settings.lead_ms, monotonic_ms());
    std::vector<std::string_view> frames;
    std::vector<std::string_view> unknown;
    for (;;) {
        Readiness readiness = connection.wait_readable(watch.next_test_ms(), stop);
        if (readiness == Readiness::stopped || stop.triggered()) return {};
        if (readiness == Readiness::ready) {
            long n = connection.read_some(cutter.reserve(kReadSize));
            if (stop.triggered()) return {};
            // -EAGAIN is a wake-up without data: the line stays up and the turn goes on to the
            // watch's test.
            if (n <= 0 && n != -EAGAIN) return read_failure(connection, n);
            if (n > 0) {
                cutter.commit(std::size_t(n));
                int64_t now = monotonic_ms();
                if (watch.on_data(now)) handler.on_alive_changed(true);
                frames.clear();
                unknown.clear();
                bool in_step = true;
                while (auto frame = cutter.next()) {
                    in_step = settings.family.in_step(*frame);
                    // The broken frame joins neither list, and nothing after it is cut.
                    if (!in_step) break;
                    (settings.family.sends(*frame) ? frames : unknown).push_back(*frame);
                }
                watch.after_cut(now, !frames.empty() || !unknown.empty(), cutter.pending() > 0);
                // The frames before a broken one are whole: they still count.
                if (!frames.empty() && !handler.on_frames(frames)) return {RunEnd::handler_failed};
                // The handler may itself have led to the stop, which then outranks the out-of-step
                // failure below.
                if (stop.triggered()) return {};
                if (!unknown.empty()) handler.on_unknown_frames(unknown);
                if (!in_step) return line_failure(0, kOutOfStepText);
            }
        }
        // Tested after every wake-up, with a fresh clock since the handler may have taken long.
        switch (watch.test(monotonic_ms())) {
            case LineWatch::Step::keep_alive:
                handler.on_alive_changed(false);
                if (settings.has_keep_alive) {
                    if (int error = connection.send_all(settings.keep_alive_frame)) {
                        if (stop.triggered()) return {};
                        return line_failure(error);
                    }
                }
                break;
            case LineWatch::Step::expired:
                return line_failure(0, kExpiredText);
            case LineWatch::Step::out_of_step:
                return line_failure(0, kOutOfStepText);
            case LineWatch::Step::none:
                break;
        }
    }
}

}  // namespace velmora
