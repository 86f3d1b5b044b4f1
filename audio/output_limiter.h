#pragma once
#include "foundation/thread_launcher.h"  // WorkerThread held by value

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The one safety limiter between the program and its headphones or speakers. Every output stream
// opens through AudioBackend::open_output(), which runs each block its owner fills through an
// OutputLimiter of that stream before the block reaches the device, so no damaged table, kit or bug
// can send full scale into a listener's ears: the main playback, the Ambisonics window's player,
// the echo-calibration sweep and the live monitors alike.
//
// A brick wall at −1 dBFS peak without look-ahead: a frame whose peak would pass the ceiling sets
// the gain (one for all channels, so the image holds) to exactly what keeps it at the ceiling, and
// the gain recovers over RELEASE_S afterwards. While the gain is 1 and every sample is within the
// ceiling the block is not touched at all: output below −1 dBFS is bit for bit what the owner wrote.
// A sample that is not a finite number becomes silence.
//
// The first time a stream's limiter acts it flags it; the callback thread writes no line. The
// backend's LimiterReporter, on a thread of its own, writes "[audio] output limiter engaged ..."
// once per stream:
//
//     auto limiter = std::make_shared<OutputLimiter>(2, 48000.0, "the default output");
//     reporter.watch(limiter);
//     ... device callback thread: fill(out); limiter->process(out, frames);
namespace tarkel::audio {

/// Thread: process() on the device callback thread only; take_first_action() on any other thread.
class OutputLimiter {
public:
    static constexpr double CEILING_DBFS = -1.0;
    /// 10^(−1/20) as the nearest float, which lies below it: no limited sample passes −1 dBFS.
    static constexpr float CEILING = 0.8912509083747864f;
    /// Time constant of the gain's recovery after a peak.
    static constexpr double RELEASE_S = 0.05;

    /// `channels` interleaved per frame at `sample_rate` Hz; `output` names the device in the log
    /// line ("the default output", "output device 3").
    OutputLimiter(std::size_t channels, double sample_rate, std::string output);

    // ---- device callback thread: no locks, no allocation, no logging ----

    /// Limits `frames` interleaved frames in place.
    void process(float* samples, std::size_t frames) noexcept;

    // ---- any other thread ----

    /// The limiter's line once it has acted, to be written by the caller: "[audio] output limiter
    /// engaged on the default output: a peak of +6.0 dBFS held at -1 dBFS" (the loudest peak of
    /// the first block it acted on; "+inf" for a sample that was not a finite number). None before
    /// and after the one call that hands it out.
    [[nodiscard]] std::optional<std::string> take_first_action();

private:
    const std::size_t channels_;
    const double release_;  // per-frame factor of the gain's distance from 1
    const std::string output_;

    // The callback's own state.
    double gain_ = 1.0;
    bool acted_ = false;

    // Written once by the callback (peak first, then the flag with release order), read by the
    // reporter after an acquiring exchange of the flag.
    std::atomic<float> first_peak_{0.0f};
    std::atomic<bool> pending_{false};
};

/// Writes the line of every watched limiter that has acted, each once, from a thread of its own
/// that looks every REPORT_INTERVAL_MS; a limiter only this reporter still holds is looked at a
/// last time and let go. Thread: watch() and report() from any thread but a device callback.
class LimiterReporter {
public:
    static constexpr int REPORT_INTERVAL_MS = 100;

    LimiterReporter() = default;
    /// Stops its thread, then writes the lines still pending.
    ~LimiterReporter();
    LimiterReporter(const LimiterReporter&) = delete;
    LimiterReporter& operator=(const LimiterReporter&) = delete;

    /// Watches `limiter` from now on; the first call starts the thread.
    void watch(std::shared_ptr<OutputLimiter> limiter);
    /// Writes the pending lines now (the thread's own step).
    void report();

private:
    std::mutex lock_;  // guards watched_ and the start of thread_
    std::vector<std::shared_ptr<OutputLimiter>> watched_;
    foundation::WorkerThread thread_;
};

}  // namespace tarkel::audio
