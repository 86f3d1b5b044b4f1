#pragma once
#include "gui/model/audacity_section.h"  // the sections a finished load carries
#include "gui/model/file_events.h"       // SubscriberToken held by value
#include "gui/model/handed_down.h"       // recording_path
#include "gui/model/in_flight_book.h"    // _in_flight held by value
#include "gui/model/owner_key.h"         // OwnerKey
#include "gui/model/render_cache.h"      // _proc_cache held by value
#include "gui/model/result_queue.h"      // ResultMessage held in _pending_results
#include "gui/model/window_constants.h"  // PaneId
#include "gui/render_pipeline.h"         // the base class
#include "gui/render_questions.h"        // RenderQuestions held by reference
#include "gui/render_slice_events.h"     // LoadEvents held by value
#include "signal/audio_buffer.h"         // buffers handed to panes

#include <QtCore/QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FileWidget;
class ProcessorPane;
class QTimer;

namespace tarkel::gui {

class FilesSlice;
class LiveFeed;
class LoadedFile;
class PanePlayback;
class PanesSlice;
class PlaybackSlice;
class RecorderSlice;
class WindowContext;
struct ChunkMessage;

namespace testing {
struct SliceAccess;  // sets up a slice's state for a test (gui/tests/slice_access.h)
}

/// The render pipeline: render requests and workers, the result queue drained every 30 ms, the
/// render cache and the once-a-minute memory report. Needs the panes and files slices, and hands
/// itself down to both as their RenderPipeline; of the panes slice, once built, it asks only its
/// RenderQuestions (gui/render_questions.h).
class RenderSlice : public RenderPipeline {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    static constexpr int RESULT_INTERVAL_MS = 30;
    static constexpr int MEM_LOG_INTERVAL_MS = 60000;

    /// Makes both timers (children of the window), not started.
    RenderSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files);
    /// Takes itself back from the panes and files slices: they outlive it.
    ~RenderSlice();
    RenderSlice(const RenderSlice&) = delete;
    RenderSlice& operator=(const RenderSlice&) = delete;

    /// The file player's playback, handed down by the playback slice for as long as it lives (null
    /// before it is built and once it is gone: nothing plays then).
    void set_playback(PanePlayback* playback, OwnerKey<PlaybackSlice>) { playback_ = playback; }
    /// The ends of every load, which this slice publishes and the slices built after it follow.
    [[nodiscard]] LoadEvents& load_events() { return load_events_; }

    /// Starts the drain and the memory report; they run as long as the window lives.
    void start_timers();

    /// Every 30 ms: forgets the workers that have finished, then hands the queued messages to their
    /// handlers, whole and in the order put; of several progress messages of one file only the
    /// newest is handled. Without a `budget` it goes on until the queue is empty (messages put
    /// meanwhile included). With one (the timer's RESULT_DRAIN_BUDGET) it stops once the budget
    /// is spent and runs again on the next turn of the event loop, so a flood of messages never
    /// holds the window. A handler's exception ends the pass and reaches the caller (the timer's
    /// guard makes it a crash report); the messages behind it wait for the next pass.
    void _drain_results(std::optional<std::chrono::steady_clock::duration> budget = std::nullopt);
    /// Hands one message to its handler below.
    void dispatch_result(const ResultMessage& message);
    /// Places a rendered chunk in its render's partial buffer and shows that buffer, raw, on each
    /// pane of the render at most once per redraw interval; the last chunk finishes the render:
    /// out of flight, cached with its peak factor, each pane given its finished display. A chunk
    /// for a file no longer registered, or of a render no longer in flight under its ticket (an
    /// abandoned one), changes nothing. Throws InternalError for a chunk whose columns differ from
    /// its buffer's.
    void _on_chunk_done(const ChunkMessage& chunk);
    /// A failed render: out of flight, its pending resume dropped, its panes cleared to their
    /// placeholder; a "[processing-error] " line on standard error and "Error processing {job}:
    /// {msg}" in the status bar. A message of a render no longer in flight under `ticket` changes
    /// nothing. No cache entry is touched.
    void _on_processing_error(const RenderKey& cache_key, std::uint64_t ticket, const std::string& msg);
    /// The same for an input the kit mode refused: "[input-error] " and "{job}: {msg}".
    void _on_input_error(const RenderKey& cache_key, std::uint64_t ticket, const std::string& msg);

    // ---- loading and capture (gui/render_slice_load.cpp) ----

    /// Rows [0, `samples_so_far`) of the file under `path` are read: its fill level moves forward
    /// (a live take's is the capture's own), and unless a take waits for its echo calibration the
    /// panes showing one of its channels are redrawn up to the fill level, each at most once per
    /// PANE_REDRAW_INTERVAL_S (LIVE_PANE_REDRAW_INTERVAL_S for a take); "Loading {basename}…
    /// {pct}%" follows unless the file is a take. A key no longer registered changes nothing.
    /// `column_summaries`, the loader's summary blocks of the new rows per column, grow the panes'
    /// summaries in place of their samples. `grown`, of a file whose length only reading tells,
    /// becomes its buffer, the panes' time axes fitted to it; `fraction_read` (how far into the
    /// file's bytes) then gives the percentage.
    void _on_load_progress(const std::string& path, std::int64_t samples_so_far,
                           const std::vector<plot::EnvelopeSummary::Stretch>& column_summaries = {},
                           const std::optional<signal::AudioBuffer>& grown = std::nullopt,
                           std::optional<double> fraction_read = std::nullopt);
    /// The file under `path` is complete with `total_samples` rows: an ended take is trimmed to
    /// them, marked recorded and its panes' time axes fitted; `sections`, the label sidecar's as
    /// the loader read them (gui/model/label_sidecar.h), and the camera take beside it are attached;
    /// the first section named like "standard 3quest" is selected; the block's selector filled,
    /// every pane brought up to date (refresh_proc) and _loaded_status shown, with a `length_note`
    /// (a file whose header claims other than it holds) also on standard error after "[load] ". A
    /// key no longer registered changes nothing. A file loaded from disk keeps only the rows it
    /// held (`grown`, of a file whose length only reading told, its whole buffer), and where that
    /// changed its length its panes' time axes are fitted to it.
    /// `take` is the one the loader found, attached at once; none: looked for on a worker (an
    /// ended take, after its video is finished) and attached when its result is back, unless the
    /// file was removed or replaced meanwhile, _loaded_status shown again when its sidecar was set
    /// aside.
    void _on_load_done(const std::string& path, std::int64_t total_samples,
                       std::optional<std::vector<AudacitySection>> sections = std::nullopt,
                       std::vector<float> column_peaks = {},
                       std::optional<std::shared_ptr<const doa::DoaTake>> take = std::nullopt,
                       std::optional<signal::AudioBuffer> grown = std::nullopt,
                       std::optional<std::string> length_note = std::nullopt);
    /// Reading or capturing the file under `path` failed with `msg`. A take (the slot recording,
    /// or a live record) becomes an empty idle slot in place: "[recorder] " on standard error and
    /// "Recording error ({name}): {msg}". A file from disk is closed as the user's close does, then
    /// "Load error ({name}): {msg}". The name is the record's basename, else the key's last
    /// component.
    void _on_load_error(const std::string& path, const std::string& msg);
    /// `take` becomes the file's camera take, named on standard error when there is one.
    static void _attach_take(LoadedFile& lf, std::shared_ptr<const doa::DoaTake> take);
    /// "Loaded {basename}." (with a `length_note`, "Loaded {basename}: {note}"), followed, when the
    /// file's camera take was laid on its video's own frames because its sidecar was set aside, by
    /// why and what that means for its timing.
    [[nodiscard]] static QString _loaded_status(const LoadedFile& lf,
                                                const std::optional<std::string>& length_note = std::nullopt);
    /// Every track pane of the block under `path` shows 0 .. `duration` seconds, recorded in
    /// _proc_xlimits_for as fitted for `path`, so the render request leaves the axis alone.
    /// Nothing for a key without a block.
    void fit_panes(const std::string& path, double duration) override;
    /// Every track pane of the block under `path` shows 0 .. `t_max` seconds within its limits
    /// (DisplayPane::set_initial_x_range); its limits stay. Nothing for a key without a block.
    void show_initial_x_range(const std::string& path, double t_max);

    /// Brings the pane up to date with what its settings produce, on exactly one road: a
    /// placeholder (no pane, file, factory or audio yet), the raw channel (cached with its peak
    /// once the file has loaded, shown at the file rate), the cached output, the render of the
    /// same key already running (its output so far), or a new render: the zeroed output buffer
    /// shown empty and a render worker started on the window's workers. Fits the pane's time axis
    /// the first time it shows a recording with audio. A source row built for another rate than
    /// the pane's is rebuilt once. Never waits for a render and invalidates nothing: a caller
    /// wanting another result changes the key's inputs or drops its entries first.
    void refresh_proc(PaneId proc_id) override;

    // The rest of what the slices below ask (gui/render_pipeline.h).
    void forget_proc_render_state(PaneId proc_id) override;
    [[nodiscard]] const DisplayBuffer* shown_buffer(PaneId proc_id) const override;
    [[nodiscard]] std::optional<ProcCacheEntry> proc_cache_get(const RenderKey& key) override;
    void set_finished_proc_audio(PaneId proc_id, const signal::AudioBuffer& base, int rate,
                                 double peak_factor) override;
    [[nodiscard]] bool render_in_flight(const RenderKey& key) const override;
    void leave_render_in_flight(const RenderKey& key) override;

    /// Drops from the render cache every render whose key's first element is `file_key`, then
    /// takes such renders out of flight, so their workers end early and their partial buffers go.
    void _forget_file_renders(const std::string& file_key);
    /// Empties the render cache (the plug-ins were reloaded: no cached output is theirs any more).
    void drop_cache();
    /// Forgets which file the pane's time axis was fitted for, so its next render fits it again.
    void _forget_proc_xlimits(PaneId proc_id);
    /// Enters every cached render of `source_key` again under `copy_key` with the same buffer
    /// (no samples copied) and peak, each an ordinary insertion that may evict older entries.
    /// Renders still running are not copied.
    void _copy_file_renders(const std::string& source_key, const std::string& copy_key);
    /// Takes out of flight (their workers end early, their partial buffers go) the renders of
    /// `file_key` of any section but `section_idx`; no cached render and no other file is touched.
    void _cancel_other_section_renders(const std::string& file_key, int section_idx);
    /// Hands `base` to the pane with the scale of its gain and, under Automatic Normalization, of
    /// `peak_factor`, and records both with `rate` as what the pane shows and plays; the buffer is
    /// shared, never scaled. A complete buffer (`valid_end` none) of the pane the player holds
    /// replaces the player's source at the same position, at that scale, and a playback paused
    /// for this pane's render resumes unless a take records. Nothing for a pane id no block holds.
    void _set_proc_audio(PaneId proc_id, const signal::AudioBuffer& base, int rate,
                         std::optional<std::int64_t> valid_end = std::nullopt, double peak_factor = 1.0);
    /// Every 60 s: the memory report, one "[mem] " line on standard error (gui/model/memory_report.h):
    /// the resident set, the registry's buffers, the render cache and the renders in flight.
    /// Never raises.
    void _log_memory_snapshot();

    // ---- read-only views of its state; written by this slice alone ----

    /// Per track pane (entered as it is added): the buffer it shows and plays, or none while it
    /// shows nothing. While a render fills a pane this is the render's partial buffer itself.
    [[nodiscard]] const std::map<PaneId, std::optional<DisplayBuffer>>& proc_result() const { return _proc_result; }
    /// The 30 ms drain and the 60 s memory report (children of the window).
    [[nodiscard]] QTimer* result_timer() const { return result_timer_; }
    [[nodiscard]] QTimer* mem_log_timer() const { return _mem_log_timer; }
    /// Messages taken from the queue and not yet handled, oldest first.
    [[nodiscard]] const std::deque<ResultMessage>& pending_results() const { return _pending_results; }
    /// Per pane: clock seconds of its last redraw while a render fills it.
    [[nodiscard]] const std::map<PaneId, double>& last_proc_redraw() const { return _last_proc_redraw; }
    /// Per pane: the file key its time axis was last fitted for; a render for that key leaves
    /// the axis alone (fit_panes, _forget_proc_xlimits).
    [[nodiscard]] const std::map<PaneId, std::string>& proc_xlimits_for() const { return _proc_xlimits_for; }
    /// Finished renders by render key, bounded at PROC_CACHE_BYTE_LIMIT bytes (a lookup that counts
    /// as a use is proc_cache_get).
    [[nodiscard]] const RenderCache& proc_cache() const { return _proc_cache; }
    /// Renders running, with their tickets, partial buffers and valid ends.
    [[nodiscard]] const InFlightBook& in_flight() const { return _in_flight; }

    /// The file key of the recorder slot now recording, handed down by the recorder slice.
    HandedDown<RecorderSlice, std::optional<std::string>> recording_path;

private:
    friend struct testing::SliceAccess;

    std::map<PaneId, std::optional<DisplayBuffer>> _proc_result;
    QTimer* result_timer_ = nullptr;
    // The drain a put_now asks for, at the next timer turn (a child of the window).
    QTimer* woken_drain_ = nullptr;
    std::deque<ResultMessage> _pending_results;
    // A pass is already asked for the next turn of the event loop.
    bool _drain_rearmed = false;
    QTimer* _mem_log_timer = nullptr;
    std::map<PaneId, double> _last_proc_redraw;
    std::map<PaneId, std::string> _proc_xlimits_for;
    RenderCache _proc_cache;
    InFlightBook _in_flight;

    // What both render failures do; they differ in their tag and status text.
    void on_render_failure(const RenderKey& cache_key, std::uint64_t ticket, const std::string& msg,
                           std::string_view tag, const QString& status);
    // The pane's time-axis limits and, for the leader or a live take, its initial range.
    void fit_time_axis(const PaneCanvas& pp, const RenderRequest& answer);
    // The render under the key when `ticket` is its ticket, else null.
    [[nodiscard]] InFlightRender* current_render(const RenderKey& cache_key, std::uint64_t ticket);

    WindowContext& ctx_;
    RenderQuestions& panes_;
    FilesSlice& files_;
    // The pane monitored live, NO_PANE for none, as render workers read it.
    std::shared_ptr<const std::atomic<PaneId>> monitor_proc_id_;
    // The window's live monitor as render workers feed it.
    std::shared_ptr<LiveFeed> live_feed_;
    PanePlayback* playback_ = nullptr;
    LoadEvents load_events_;
    // Its file- and pane-event subscriptions; last, so they end first.
    SubscriberToken events_;
};

}  // namespace tarkel::gui
