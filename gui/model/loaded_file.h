#pragma once
#include "gui/model/audacity_section.h"  // sections held by value
#include "gui/model/owner_key.h"         // the owners' keys
#include "gui/model/render_key.h"        // PaneAudio's key
#include "signal/audio_buffer.h"         // the buffer held and handed out

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The GUI's model of one recording or live take: the whole sample buffer with its fill level, the
// loading and live flags, the cancel flag of the worker that fills it, the label sections and the
// selected one, the channel names, the capture clock of a take and the echo-reference and
// echo-calibration state the recorder drives. The registry holds one record per file key; windows,
// workers and queued callbacks hold further shared pointers, and records are compared by identity.
//
// Who writes. Everyone reads a record through its getters; each part is written by its owner
// alone, through the methods that take that owner's key (OwnerKey, gui/model/owner_key.h): the
// files slice keeps the registry (a duplicate, an idle slot's shape, the section picked, a load's
// cancel), the registry marks a record it lets go (detach), the render slice ends loads (the
// load's end, the sections and peaks read, the camera take found, a failed take emptied), the
// recorder drives a take (its start and name, its Stop, the echo reference and calibration) and
// the take's capture callback (TakeCapture, a friend) writes what it captures. The loader worker
// writes only rows of the buffer it is handed.
//
// Threads. The record has no lock. While a file loads, its loader alone writes rows and the GUI
// thread alone advances loaded_samples; while a take is live, the capture callback (audio thread)
// alone writes both; otherwise the GUI thread writes. Rows are written before loaded_samples
// covers them: a writer stores the count with release after the rows, a reader loads it with
// acquire and reads only rows below it. Every field another thread reads is an atomic, and the
// getter of one loads it with acquire; the buffer itself is an atomic shared pointer, so
// replacing it never frees what a worker or the capture callback still holds. Fields without a
// thread note are the GUI thread's.
//
// The echo-calibration trim is handed over so (GUI thread to audio thread while live):
//
//     lf.set_echo_cal_outcome(lag, confidence, key);  // echo_cal_next, relaxed
//     lf.request_echo_cal_trim(k, key);               // release: from here the trim waits
//     ...                                             // audio thread, next block:
//     lf.apply_echo_cal_trim_to(captured);  // rows, state, skip, count and capture_t0, then the trim cleared
//
// so a thread that loads the trim with acquire and finds it cleared sees everything the trim did.
namespace tarkel::doa {
struct DoaTake;  // the camera take beside a recording, defined with the DoA take files
}  // namespace tarkel::doa

namespace tarkel::gui {

/// Where a take's echo calibration stands. Shown and logged as its text (echo_cal_state_text).
enum class EchoCalState : std::uint8_t { none, pending, done, failed };

/// "", "pending", "done" or "failed".
[[nodiscard]] std::string_view echo_cal_state_text(EchoCalState state);

/// What the main window hands out about one pane's rendered output (to Export and the
/// transcription window).
struct PaneAudio {
    /// The raw algorithm output; none when there is nothing to hand out.
    std::optional<signal::AudioBuffer> buf;
    /// Hz, the rate of buf.
    std::optional<int> sample_rate;
    /// A render of the pane is still under way (why buf may be empty).
    bool pending = false;
    /// The render key of the pane's output; none when the pane has no file behind it.
    std::optional<RenderKey> key;
};

class FileRegistry;
class FilesSlice;
class RecorderSlice;
class RenderSlice;
class TakeCapture;

namespace testing {
struct RecordAccess;  // writes a record's fields for a test (gui/model/tests/record_access.h)
}

class LoadedFile {
public:
    /// No trim waits (echo_cal_trim).
    static constexpr std::int64_t NO_TRIM = -1;
    /// No capture time yet (capture_t0).
    static constexpr double NO_CAPTURE_TIME = std::numeric_limits<double>::quiet_NaN();

    /// What a record is built from; every other field starts at its default.
    struct Fields {
        std::string path{};
        std::string basename{};
        int sample_rate = 0;
        int n_channels = 0;
        signal::AudioBuffer audio{};
        /// The registry key; empty: the path.
        std::string key{};
        std::int64_t loaded_samples = 0;
        bool loading = false;
        bool live = false;
        bool capture_is_quonn = true;
        std::optional<std::vector<std::string>> channel_names{};
    };

    /// Throws signal::InvalidArgument for a sample rate below 1 Hz.
    explicit LoadedFile(Fields fields);
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;

    // ---- the buffer (any thread) ----

    /// The buffer now: a handle that keeps its samples alive whatever the record does next.
    [[nodiscard]] signal::AudioBuffer audio() const { return *audio_.load(std::memory_order_acquire); }
    /// Rows [0, loaded_samples) of the buffer now, cut to its rows: a reader that races a
    /// replacement of the buffer (a trim after capture) gets rows of the old buffer or of the new
    /// one, never rows past either's end.
    [[nodiscard]] signal::AudioBuffer loaded_audio() const;

    // ---- the fields (the caller's thread; an atomic loaded with acquire) ----

    [[nodiscard]] const std::string& path() const noexcept { return state_.path; }
    /// The name shown in track headers, the status bar and window titles.
    [[nodiscard]] const std::string& basename() const noexcept { return state_.basename; }
    /// The registry key: the path for a file's first load, "<path>#N" for further ones.
    [[nodiscard]] const std::string& key() const noexcept { return state_.key; }
    /// Hz, at least 1.
    [[nodiscard]] int sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] int n_channels() const noexcept { return state_.n_channels; }
    /// Rows [0, loaded_samples) hold audio.
    [[nodiscard]] std::int64_t loaded_samples() const noexcept {
        return state_.loaded_samples.load(std::memory_order_acquire);
    }
    /// A worker still fills the buffer.
    [[nodiscard]] bool loading() const noexcept { return state_.loading.load(std::memory_order_acquire); }
    /// The worker filling this record was asked to stop (it polls once per block).
    [[nodiscard]] bool cancel() const noexcept { return state_.cancel.load(std::memory_order_acquire); }
    /// A recorder take is being captured.
    [[nodiscard]] bool live() const noexcept { return state_.live.load(std::memory_order_acquire); }
    /// The registry dropped or replaced this record; workers stop then.
    [[nodiscard]] bool detached() const noexcept { return detached_.load(std::memory_order_acquire); }
    /// Whether the buffer was captured through the Quonn board (decides a slot's audio routing).
    [[nodiscard]] bool capture_is_quonn() const noexcept { return state_.capture_is_quonn; }
    /// Sections of the label sidecar, none until it has been read.
    [[nodiscard]] const std::optional<std::vector<AudacitySection>>& sections() const noexcept {
        return state_.sections;
    }
    /// The largest absolute sample of each column over the whole file (NaN for a column holding
    /// one), as its loader found them; empty until a load from disk has ended.
    [[nodiscard]] const std::vector<float>& column_peaks() const noexcept { return column_peaks_; }
    /// Index of the selected section; clamped when used.
    [[nodiscard]] int section_idx() const noexcept { return state_.section_idx; }
    /// Per-column names from the file's iXML chunk; an entry may be empty.
    [[nodiscard]] const std::optional<std::vector<std::string>>& channel_names() const noexcept {
        return state_.channel_names;
    }
    /// Monotonic seconds of the take's first kept sample; NO_CAPTURE_TIME (NaN) until set.
    [[nodiscard]] double capture_t0() const noexcept { return state_.capture_t0.load(std::memory_order_acquire); }
    /// The DoA camera take that belongs to this recording.
    [[nodiscard]] const std::shared_ptr<const doa::DoaTake>& doa_take() const noexcept { return doa_take_; }

    /// The echo reference chosen for the slot, its path and its samples mixed to mono at
    /// echo_ref_source_sr (Hz: 16000, 32000 or 48000; 0 while there is none).
    [[nodiscard]] const std::optional<std::string>& echo_ref_path() const noexcept { return state_.echo_ref_path; }
    [[nodiscard]] const std::optional<signal::AudioBuffer>& echo_ref_source() const noexcept {
        return state_.echo_ref_source;
    }
    [[nodiscard]] int echo_ref_source_sr() const noexcept { return state_.echo_ref_source_sr; }
    /// The reference as played for the current take, at the take's rate (mono). Any thread.
    [[nodiscard]] std::shared_ptr<const signal::AudioBuffer> take_echo_ref() const {
        return state_.take_echo_ref.load(std::memory_order_acquire);
    }
    [[nodiscard]] const std::optional<std::string>& take_echo_ref_path() const noexcept {
        return state_.take_echo_ref_path;
    }
    /// Everything the AEC speaker plays for the take: sweep, gap, then the reference, in the pieces
    /// played one after the other (audio::playback_pieces: the last is the take's reference).
    [[nodiscard]] const std::optional<std::vector<signal::AudioBuffer>>& echo_cal_played() const noexcept {
        return state_.echo_cal_played;
    }
    /// echo_cal_played as the AEC speaker's player takes it (audio::ReferencePlayer::speaker_signal),
    /// made with it, so that arming the playback converts nothing.
    [[nodiscard]] const std::optional<std::vector<signal::AudioBuffer>>& echo_cal_speaker() const noexcept {
        return state_.echo_cal_speaker;
    }
    /// Any thread (see the top of this file).
    [[nodiscard]] EchoCalState echo_cal_state() const noexcept {
        return state_.echo_cal_state.load(std::memory_order_acquire);
    }
    /// The state echo_cal_state takes once the trim is applied.
    [[nodiscard]] EchoCalState echo_cal_next() const noexcept {
        return state_.echo_cal_next.load(std::memory_order_acquire);
    }
    /// Measured delay of the sweep's echo, in samples, and how sure the measurement is.
    [[nodiscard]] const std::optional<std::int64_t>& echo_cal_latency() const noexcept { return echo_cal_latency_; }
    [[nodiscard]] double echo_cal_confidence() const noexcept { return echo_cal_confidence_; }
    /// Samples to drop from the take's start; NO_TRIM while none waits.
    [[nodiscard]] std::int64_t echo_cal_trim() const noexcept {
        return state_.echo_cal_trim.load(std::memory_order_acquire);
    }
    /// Samples of an applied trim not captured yet, dropped from the next captured blocks.
    [[nodiscard]] std::int64_t echo_cal_skip() const noexcept {
        return state_.echo_cal_skip.load(std::memory_order_acquire);
    }
    /// How often a trim after capture replaced the buffer object.
    [[nodiscard]] std::int64_t echo_cal_epoch() const noexcept {
        return state_.echo_cal_epoch.load(std::memory_order_acquire);
    }

    // ---- queries (the caller's thread; none blocks) ----

    /// "a.wav (1 channel, 48k)": the basename, the channel count and the rate in whole kHz.
    [[nodiscard]] std::string display_label() const;
    /// Entry `ch` of channel_names when there is a non-empty one, else "Channel <ch>".
    [[nodiscard]] std::string channel_label(int ch) const;
    /// The first column whose channel_label() or "Channel <ch>" is `label`; none when no column
    /// below n_channels matches.
    [[nodiscard]] std::optional<int> channel_index_for_label(std::string_view label) const;
    /// The selected section (section_idx clamped into the list); none without sections.
    [[nodiscard]] std::optional<AudacitySection> active_section() const;
    /// The active section's rows, clamped into [0, rows of the buffer] with end ≥ start (so a
    /// label before the recording's start never counts from its end); (0, rows) without a section.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> section_slice() const;
    /// Those rows of the buffer, all columns, as a handle on the buffer's samples (no copy).
    [[nodiscard]] signal::AudioBuffer section_audio() const;
    /// Columns of section_audio() holding exact zeros only (-0.0 too; a NaN is no zero); empty
    /// without an active section or with a buffer of no rows.
    [[nodiscard]] std::set<int> silent_channels_in_section() const;
    /// Mono samples for reference indices [start, end): a handle on take_echo_ref's own samples
    /// where it has them all (no copy), else new samples, its own where it has them and zeros
    /// elsewhere; empty when end ≤ start.
    [[nodiscard]] signal::AudioBuffer take_echo_ref_slice(std::int64_t start, std::int64_t end) const;

    // ---- the files slice's: the registry (GUI thread) ----

    /// A second registry entry of the same recording under `key`, shown as `basename`: loading,
    /// with a cancel flag of its own and its own list of the same sections; every other field is
    /// this record's value, the buffer's samples shared, never copied. A loaded recording's buffer
    /// is never written again, so both entries may read it.
    [[nodiscard]] std::shared_ptr<LoadedFile> duplicate(std::string key, std::string basename,
                                                        OwnerKey<FilesSlice>) const;
    /// A duplicate's block is built: it loads no further (its samples were read already).
    void end_duplicate_load(OwnerKey<FilesSlice>);
    /// An idle slot takes the input's shape: no rows, `n_channels` wide at `sample_rate` Hz.
    /// Throws signal::InvalidArgument for a rate below 1 Hz, keeping the rate it had.
    void reshape_idle(int n_channels, int sample_rate, OwnerKey<FilesSlice>);
    /// The user picked section `section_idx` (already clamped into the sections).
    void select_section(int section_idx, OwnerKey<FilesSlice>);
    /// Asks the worker filling this record to stop (a close, a swap, the window's close).
    void request_cancel(OwnerKey<FilesSlice>);

    /// The registry lets the record go (dropped or replaced); stored with release.
    void detach(OwnerKey<FileRegistry>);

    // ---- the render slice's: the ends of a load (GUI thread) ----

    /// A load's progress: loaded_samples rises to `samples_so_far`, never falls. Not for a live
    /// take, whose count is the capture callback's.
    void advance_load(std::int64_t samples_so_far, OwnerKey<RenderSlice>);
    /// The load or capture ended with `total_samples` rows: no longer loading, the count stored
    /// with release.
    void end_load(std::int64_t total_samples, OwnerKey<RenderSlice>);
    /// A file read into room that grows as it is read (its length known only at its end): the
    /// buffer becomes `rows`, the rows read so far of the same samples, longer than the last. Not
    /// for a live take.
    void grow_load(signal::AudioBuffer rows, OwnerKey<RenderSlice>);
    /// A loaded file that held fewer rows than its buffer (it was cut after its header was read)
    /// keeps only the first `total_samples`, the same samples, so that nothing shows the rest as
    /// silence. Not for a live take (end_capture).
    void keep_loaded_rows(std::int64_t total_samples, OwnerKey<RenderSlice>);
    /// The take's capture stopped: no longer live, and the buffer cut to its first
    /// `total_samples` rows (a copy) when it has more, so that it no longer changes and renders
    /// started on the whole allocation keep theirs.
    void end_capture(std::int64_t total_samples, OwnerKey<RenderSlice>);
    /// What the loader found: the label sidecar's sections and the columns' peaks.
    void set_load_findings(std::optional<std::vector<AudacitySection>> sections, std::vector<float> column_peaks,
                           OwnerKey<RenderSlice>);
    /// The camera take found beside the recording; null: none (yet).
    void set_doa_take(std::shared_ptr<const doa::DoaTake> take, OwnerKey<RenderSlice>);
    /// The section the finished load selects.
    void select_default_section(int section_idx, OwnerKey<RenderSlice>);
    /// A take whose capture failed leaves its slot empty and idle: not live, not loading, no rows.
    void empty_failed_take(OwnerKey<RenderSlice>);

    // ---- the recorder's: a take, its echo reference and calibration (GUI thread) ----

    /// Record: the take's buffer `buffer` (`n_channels` wide at `sample_rate` Hz, no row captured
    /// yet), live and loading, no capture time, the cancel flag down. Written before the capture
    /// thread starts, which publishes them. Throws signal::InvalidArgument for a rate below 1 Hz.
    void start_take(signal::AudioBuffer buffer, int n_channels, int sample_rate, bool capture_is_quonn,
                    OwnerKey<RecorderSlice>);
    /// The take's name, shown from now on.
    void name_take(std::string basename, OwnerKey<RecorderSlice>);
    /// Stop: asks the capture worker to end the take.
    void stop_take(OwnerKey<RecorderSlice>);
    /// The slot's echo reference: the clip at `path` as `source` (mono) at `sample_rate` Hz; or none.
    void set_echo_ref(std::string path, signal::AudioBuffer source, int sample_rate, OwnerKey<RecorderSlice>);
    void clear_echo_ref(OwnerKey<RecorderSlice>);
    /// A new take plays no reference yet: no take reference, nothing played, no calibration, no
    /// trim waiting or left to skip.
    void clear_take_echo_ref(OwnerKey<RecorderSlice>);
    /// The take plays `reference` (mono, at the take's rate) as `played`, which the speaker's player
    /// takes as `speaker`, the slot's echo reference named as its path; its calibration is pending.
    /// The buffers are held, not copied.
    void set_take_echo_ref(signal::AudioBuffer reference, std::vector<signal::AudioBuffer> played,
                           std::vector<signal::AudioBuffer> speaker, OwnerKey<RecorderSlice>);
    /// Stored with release.
    void set_echo_cal_state(EchoCalState state, OwnerKey<RecorderSlice>);
    /// The sweep's echo measured: `latency` (none: no clear echo) and its confidence; the trim
    /// that follows moves echo_cal_state on to done, or failed without a latency.
    void set_echo_cal_outcome(std::optional<std::int64_t> latency, double confidence, OwnerKey<RecorderSlice>);
    /// From here the trim of `k` samples waits for whoever applies it (stored with release).
    void request_echo_cal_trim(std::int64_t k, OwnerKey<RecorderSlice>);
    /// Applies a waiting trim after capture: drops its k samples from the start of the take and
    /// moves echo_cal_state on to echo_cal_next; the buffer is replaced by a copy of the rows
    /// kept (throws OutOfMemory, changing nothing) and echo_cal_epoch rises by one. No trim
    /// waiting (or a negative one): nothing changes. While live the capture callback applies it.
    void apply_echo_cal_trim(OwnerKey<RecorderSlice>);

private:
    friend class TakeCapture;
    friend struct testing::RecordAccess;

    // Replaces the buffer object; holders of the old one keep it.
    void set_audio(signal::AudioBuffer audio);
    // Throws signal::InvalidArgument for a rate below 1 Hz, so no later division by it fails.
    void set_sample_rate(int sample_rate);
    // The trim over the buffer the caller holds. While live (the capture callback, audio thread,
    // over its own handle on the take's buffer, taken when Record handed the take over, so that
    // neither loading the record's buffer, an atomic shared pointer, which takes a lock, nor
    // releasing a reference happens there) the captured rows move down in place and what was not
    // captured yet stays in echo_cal_skip; neither allocates nor waits. After capture as
    // apply_echo_cal_trim says.
    void apply_echo_cal_trim_to(signal::AudioBuffer& buffer);

    std::atomic<std::shared_ptr<const signal::AudioBuffer>> audio_;
    int sample_rate_ = 0;
    std::atomic<bool> detached_{false};
    // GUI thread.
    std::vector<float> column_peaks_;
    std::shared_ptr<const doa::DoaTake> doa_take_;
    std::optional<std::int64_t> echo_cal_latency_;
    double echo_cal_confidence_ = 0.0;

    // The fields a test places as a load, a capture or the recorder would: listed here alone, the
    // record's and testing::RecordAccess::fields's alike.
    struct State {
        std::string path{};
        std::string basename{};
        std::string key{};
        int n_channels = 0;
        // Release after writing rows, acquire before reading.
        std::atomic<std::int64_t> loaded_samples{0};
        std::atomic<bool> loading{false};
        std::atomic<bool> cancel{false};
        std::atomic<bool> live{false};
        bool capture_is_quonn = true;
        std::optional<std::vector<AudacitySection>> sections{};
        int section_idx = 0;
        std::optional<std::vector<std::string>> channel_names{};
        std::atomic<double> capture_t0{NO_CAPTURE_TIME};
        std::optional<std::string> echo_ref_path{};
        std::optional<signal::AudioBuffer> echo_ref_source{};
        int echo_ref_source_sr = 0;
        std::atomic<std::shared_ptr<const signal::AudioBuffer>> take_echo_ref{};
        std::optional<std::string> take_echo_ref_path{};
        std::optional<std::vector<signal::AudioBuffer>> echo_cal_played{};
        std::optional<std::vector<signal::AudioBuffer>> echo_cal_speaker{};
        // Written with release (see the top of this file).
        std::atomic<EchoCalState> echo_cal_state{EchoCalState::none};
        // The state echo_cal_state takes once the trim is applied.
        std::atomic<EchoCalState> echo_cal_next{EchoCalState::none};
        // Stored with release.
        std::atomic<std::int64_t> echo_cal_trim{NO_TRIM};
        std::atomic<std::int64_t> echo_cal_skip{0};
        std::atomic<std::int64_t> echo_cal_epoch{0};
    };
    State state_;
};

}  // namespace tarkel::gui
