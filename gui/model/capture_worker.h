#pragma once
#include "audio/audio_broker.h"   // CaptureBlock taken by the block callback
#include "foundation/error.h"     // base of CaptureError
#include "signal/audio_buffer.h"  // the callback's own handle on the take's buffer

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The capture of one recorder take. The worker does not open a stream: it subscribes the take's
// block callback to the window's capture broker, which owns the one capture stream and hands every
// block to each subscriber on the audio thread, so a live monitor or a DoA window can listen to the
// same device during the take. The callback copies each block into the buffer Record allocated and
// publishes the fill level after the rows; the worker polls every 0.025 s, posts progress, watches
// for a stream that opened but never delivers, and ends on Stop (the take's cancel flag), a full
// buffer or a failed block. It then unsubscribes and posts exactly one final message.
//
//     workers.start("recorder-capture",
//                   [lf, seams](std::stop_token) { _input_stream_worker(lf, device, 12, 48000, seams); },
//                   [lf] { lf->stop_take({}); });  // in a member of the recorder slice
//
// The take has no lock. While it is live the callback alone writes its rows, `loaded_samples`,
// `capture_t0` and `echo_cal_skip`, and applies a waiting echo-calibration trim, so the trim and
// the writes never interleave; other threads only read, set the cancel flag or request the trim.
namespace tarkel::audio {
class AudioBackend;
}

namespace tarkel::gui {

class LoadedFile;   // gui/model/loaded_file.h
class ResultQueue;  // gui/model/result_queue.h

/// A take that could not be captured: the stream stayed silent, or a block could not be stored.
class CaptureError : public tarkel::Error {
public:
    using Error::Error;
};

/// What the worker reaches; each shared with the window, which may go first.
struct CaptureSeams {
    std::shared_ptr<audio::InputBroker> broker;
    /// Asked for the device's and its host API's records for the opening line.
    std::shared_ptr<audio::AudioBackend> backend;
    std::shared_ptr<ResultQueue> queue;
    /// Waits the given seconds between polls.
    std::function<void(double)> sleep;
};

/// What the worker and its block callback share for one take: the take, the callback's own handle
/// on its buffer and the error slot. The callback's subscriber holds it, and through it the take,
/// so a slot removed mid-take ends its capture cleanly.
class TakeCapture {
public:
    /// 2^-31: 32-bit integer samples to float.
    static constexpr float INT32_SCALE = 1.0f / 2147483648.0f;

    /// Over the take as Record prepared it: `n_total` is its buffer's rows now. `broker` dates the
    /// first block and must outlive every call of _on_chunk.
    TakeCapture(std::shared_ptr<LoadedFile> lf, const audio::InputBroker& broker);

    /// One captured block (audio thread). Applies a waiting trim, drops what the trim left to
    /// skip, sets `capture_t0` from the broker's capture time at the first block that writes rows,
    /// copies the block's first columns (int32 scaled by INT32_SCALE in float32) below the end of
    /// the buffer and then publishes `loaded_samples` with release. A block past the end is
    /// dropped. Takes no lock, allocates nothing and never throws: a block it cannot store sets
    /// the error slot (the latest error wins) and is dropped.
    void _on_chunk(const audio::CaptureBlock& block, std::string_view dtype_name) noexcept;

    /// Whether a block failed (any thread).
    [[nodiscard]] bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }
    /// The latest error's message. Only once the callback can no longer run (after unsubscribe).
    [[nodiscard]] std::string error_message() const;
    [[nodiscard]] std::int64_t n_total() const noexcept { return n_total_; }

private:
    void fail(const char* format, long long a, long long b) noexcept;

    std::shared_ptr<LoadedFile> lf_;
    signal::AudioBuffer captured_;
    const audio::InputBroker& broker_;
    std::int64_t n_total_ = 0;
    std::atomic<bool> failed_{false};
    std::array<char, 256> message_{};
};

/// Captures the take `lf` (its buffer `n_channels` wide, at `sr` Hz) from device `device_idx`
/// through the broker, as the top of this file says: writes "[recorder] opening via broker …"
/// first, posts LoadProgressMessage at each poll that finds at least max(1, 0.05 x sr) new rows,
/// and last exactly one LoadDoneMessage with the rows captured ("[recorder] worker done, captured
/// N samples (T.TTs)") or LoadErrorMessage with the reason ("[recorder] worker aborted: <Kind>:
/// <message>"): the broker's refusal, "Stream opened but produced no audio within 1.5s — …" at
/// the first poll more than 1.5 s after a silent stream opened, or a block's error. Thread: its
/// own; failures are posted, never thrown.
void _input_stream_worker(const std::shared_ptr<LoadedFile>& lf, int device_idx, int n_channels, int sr,
                          const CaptureSeams& seams);

}  // namespace tarkel::gui
