#pragma once
#include "gui/model/render_key.h"        // the key held and carried by every message
#include "gui/model/window_constants.h"  // PaneId
#include "kits/processing_sources.h"     // the factory held by value
#include "plot/envelope.h"               // a chunk's summary feed in a signature
#include "signal/audio_buffer.h"         // the input section held by value

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// One pane render away from the GUI thread. The render request builds a RenderJob on the GUI
// thread, where it takes what it needs of the recording at that moment (its active section, rate,
// live flag and echo-calibration epoch, and the clock), and starts run() through the window's
// launcher; run() creates a fresh source, feeds it the section chunk by chunk (10 s chunks, 0.05 s
// ones while a live take grows, waiting for its capture) and posts each cleaned output chunk on
// the result queue, where the GUI thread places it in the render's partial buffer.
//
// A render that starts ends in exactly one of three ways: one chunk message marked last, one
// "input_error" or "error" message, or silence once it is no longer wanted. It stops, before its
// next chunk, when its record leaves the registry or is replaced (the record's `detached` flag),
// when its key leaves the renders in flight (its ticket is cancelled), when its thread is asked to
// stop, or, for a recorder slot's take rendered with its echo reference, when the take was trimmed
// since the request (its echo-calibration epoch moved on); a cancelled ticket or a stop request
// also interrupts the kit call under way (SourceStream::interrupt). The source it created is
// closed on every way out. The job holds the record, the queue, the ticket and the monitor by
// shared pointer, so it never reaches into the window.
//
//     RenderJob job({.lf = lf, .key = key, .ticket = in_flight.enter(key, full_buf), ...});  // GUI thread
//     ctx.workers.start("render", [job](std::stop_token stop) { job.run(stop); }, [] {});  // stopped at close
namespace tarkel::gui {

class LoadedFile;    // gui/model/loaded_file.h
class RenderTicket;  // gui/model/in_flight_book.h
class ResultQueue;   // gui/model/result_queue.h

/// Where a render that follows a live take sends what it renders for the speakers: the window's
/// live monitor (audio::LiveMonitor has both operations), or a test's fake.
class LiveFeed {
public:
    virtual ~LiveFeed() = default;
    /// Whether the monitor's output runs now. The render worker's thread.
    [[nodiscard]] virtual bool is_active() const = 0;
    /// Plays mono (a plain vector) or frames x channels samples. The render worker's thread.
    virtual void feed(signal::AudioView samples) = 0;
};

class RenderJob {
public:
    /// What the render request hands over; every pointer must be set except `live_monitor`.
    struct Request {
        /// The pane's recording, read afresh at each use (fill level, live flag, echo calibration).
        std::shared_ptr<const LoadedFile> lf{};
        /// The render key, carried by every message.
        RenderKey key;
        /// The render's ticket from the renders in flight.
        std::shared_ptr<const RenderTicket> ticket{};
        /// The pane that asked, compared with the live-monitored pane.
        PaneId proc_id = NO_PANE;
        /// Makes the source, once per run.
        kits::SourceFactory factory{};
        /// Frames of the render's output buffer: where out_start stops.
        std::int64_t n_out_cap = 0;
        std::shared_ptr<ResultQueue> queue{};
        /// The pane whose output feeds the live monitor (NO_PANE: none); written by the GUI thread.
        std::shared_ptr<const std::atomic<PaneId>> monitor_proc_id{};
        /// Fed the soft-limited output while a live take on the monitored pane renders; may be null.
        std::shared_ptr<LiveFeed> live_monitor{};
        /// Monotonic seconds (the window's clock seam).
        std::function<double()> clock{};
        /// Waits the given seconds (the window's sleep seam).
        std::function<void(double)> sleep{};
    };

    /// Seconds between two looks at a live take's fill level or a pending echo calibration.
    static constexpr double POLL_SECONDS = 0.01;
    /// Seconds after the request after which a render stops waiting for a pending echo calibration.
    static constexpr double CAL_WAIT_SECONDS = 30.0;

    /// GUI thread, at the request. Throws InternalError when a pointer other than
    /// `live_monitor`, the factory, the clock or the sleep is missing.
    explicit RenderJob(Request request);

    /// The whole render (see the top of this file). Call once, on the worker's thread; `stop`
    /// stops it like a cancelled ticket. Posts its failures; throws nothing.
    void run(std::stop_token stop = {}) const;

    /// Input frames per chunk: max(1, int(seconds x rate)) for 10 s, or 0.05 s for a live take.
    [[nodiscard]] std::int64_t chunk_samples() const noexcept { return chunk_samples_; }
    /// The chunk count every message carries: whole chunks of the section, at least 1.
    [[nodiscard]] std::int64_t n1_estimate() const noexcept { return n1_estimate_; }

private:
    void render(kits::SourceStream& source, const std::stop_token& stop) const;
    [[nodiscard]] bool still_wanted(const std::stop_token& stop) const;
    [[nodiscard]] bool detached() const;
    /// Rows [start, end) of the section, with the take's echo reference as one more column when
    /// the render takes it.
    [[nodiscard]] signal::AudioBuffer input_rows(std::int64_t start, std::int64_t end) const;
    /// Sanitised, after checking its columns against the factory's.
    [[nodiscard]] signal::AudioBuffer cleaned(const signal::AudioBuffer& output) const;
    void feed_monitor(const signal::AudioBuffer& chunk) const;
    /// Posts `data` placed at `out_start`, with `summaries`' stretches of its first `n_take` rows.
    void post_chunk(std::int64_t out_start, std::int64_t idx, signal::AudioBuffer data, bool is_last,
                    std::optional<plot::EnvelopeSummary::Feed>& summaries, std::int64_t n_take) const;

    Request request_;
    signal::AudioBuffer audio_ref_;
    std::int64_t n_total_ = 0;
    int sr_ = 0;
    bool live_at_start_ = false;
    bool append_echo_ref_ = false;
    bool wait_for_cal_ = false;
    double cal_wait_limit_ = 0.0;
    std::int64_t cal_epoch_ = 0;
    std::int64_t chunk_samples_ = 1;
    std::int64_t n1_estimate_ = 1;
};

}  // namespace tarkel::gui
