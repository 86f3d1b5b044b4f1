#pragma once
#include "audio/audio_broker.h"     // CaptureBlock taken by the intake
#include "audio/block_ring.h"       // the queue held
#include "doa/camera_session.h"     // CameraSessionDiag kept
#include "doa/orbeck_doa_engine.h"  // DoaTracker driven

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The audio path of a DoA camera window between the capture broker and the canvas: each captured
// block is taken on the audio thread, converted to channel-major float and queued; a worker cuts
// the queued audio into hops, skips the silent ones, runs the tracker on the others and hands
// every track set to the canvas. One run lives from a start of the audio path to its stop or
// rebuild; the capture callback and the worker hold the run, never the window, so a worker that
// outlives its stop keeps its own queue and engine and never reaches the next run's:
//
//     auto run = std::make_shared<CameraTrackingRun>(context, engine, session);
//     broker.subscribe(make_subscriber([run](const CaptureBlock& b, std::string_view f) { run->on_chunk(b, f); }), ...);
//     worker = launch([run] { run->work(); });
//     run->stop();                                  // the worker leaves within one 50 ms wait
//
// Qt-free.
namespace tarkel::doa {

/// The diagnostic record of the current showing, written by the capture callback, the worker and
/// the GUI thread, read whole by the watchdog, the self-heal poll and the summary. Any thread.
class SessionDiagCell {
public:
    void reset(CameraSessionDiag diag = {});
    void update(const std::function<void(CameraSessionDiag&)>& change);
    [[nodiscard]] CameraSessionDiag snapshot() const;

private:
    mutable std::mutex mutex_;
    CameraSessionDiag diag_;
};

/// What the runs of one window share: the showing's record and first-event flags, and the flag of
/// the one queue-full line in the window's life.
struct TrackingSession {
    SessionDiagCell diag;
    /// Monotonic seconds at the show; the origin of the first-block and first-track times.
    std::atomic<double> show_t0{0.0};
    std::atomic<bool> first_chunk_logged{false};
    std::atomic<bool> first_track_logged{false};
    std::atomic<bool> q_full_logged{false};
};

/// How one run reads and where it delivers.
struct TrackingContext {
    /// Capture columns taken from each block.
    int n_channels = 12;
    /// The columns whose levels the diagnostics report as the four cardioids.
    std::vector<int> cardioid_cols{1, 3, 5, 7};
    /// Gain handed to every hop.
    double input_gain = 1.0;
    /// The engine's printable form for the worker's first line.
    std::string engine_text = "None";
    /// Monotonic seconds.
    std::function<double()> clock;
    /// The canvas's set_doa; called on the worker thread.
    std::function<void(std::vector<DoaTrack>)> set_doa;
};

class CameraTrackingRun {
public:
    /// Blocks the queue holds: two capture latency periods at 48 kHz.
    static constexpr std::size_t QUEUE_BLOCKS = 150;
    /// The longest block the queue takes, in frames; the broker delivers 128.
    static constexpr std::size_t MAX_BLOCK_FRAMES = 2048;
    static constexpr std::size_t HOP_SIZE = 128;
    static constexpr double SILENCE_THRESHOLD = 1e-05;
    /// Tracked hops between heartbeats.
    static constexpr int REPORT_EVERY = 50;

    /// A run over `engine` (none: every block is skipped as the engine being gone). Allocates the
    /// whole queue.
    CameraTrackingRun(TrackingContext context, std::shared_ptr<DoaTracker> engine,
                      std::shared_ptr<TrackingSession> session);

    /// The capture callback: one block as delivered, in format `dtype_name` ("float32" or "int32").
    /// Audio thread; never throws, and past the showing's first block it neither allocates, locks
    /// nor waits (a full queue drops the block).
    void on_chunk(const audio::CaptureBlock& block, std::string_view dtype_name) noexcept;
    /// The worker's body: returns once stop() was asked; an unexpected error is logged with its
    /// trace and thrown on.
    void work();
    /// Asks the worker to end. Any thread.
    void stop() { stop_.store(true); }
    [[nodiscard]] bool stop_requested() const { return stop_.load(); }
    /// Blocks waiting in the queue. Any thread.
    [[nodiscard]] std::size_t queued() const;
    /// Set once work() ended with an error: "tracking worker stopped: <kind>: <message>". Any thread.
    [[nodiscard]] std::optional<std::string> failure() const;

private:
    void log_first_chunk(const audio::CaptureBlock& block, std::string_view dtype_name);
    /// The oldest queued block, waiting up to 50 ms; null on a time-out or a stop.
    const audio::BlockRing::Block* take();
    void store_counters() const;

    TrackingContext context_;
    std::shared_ptr<DoaTracker> engine_;
    std::shared_ptr<TrackingSession> session_;
    std::atomic<bool> stop_{false};
    mutable std::mutex failure_mutex_;
    std::optional<std::string> failure_;

    audio::BlockRing ring_;

    // The worker's counters.
    std::int64_t qget_ = 0;
    std::int64_t engine_gone_ = 0;
    std::int64_t silence_gated_ = 0;
    std::int64_t hops_ = 0;
    /// Fed hops the tracker's voice gate passed as speech.
    std::int64_t voiced_hops_ = 0;
    double max_energy_ = 0.0;
};

}  // namespace tarkel::doa
