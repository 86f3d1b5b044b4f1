#pragma once
#include "gui/model/audacity_section.h"  // sections held by value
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
// Threads. The record has no lock. While a file loads, its loader alone writes rows and the GUI
// thread alone advances loaded_samples; while a take is live, the capture callback (audio thread)
// alone writes both; otherwise the GUI thread writes. Rows are written before loaded_samples
// covers them: a writer stores the count with release after the rows, a reader loads it with
// acquire and reads only rows below it. Every field another thread reads is an atomic; the buffer
// itself is an atomic shared pointer, so replacing it never frees what a worker or the capture
// callback still holds. Fields without a thread note are the GUI thread's.
//
// The echo-calibration trim is handed over so (GUI thread to audio thread while live):
//
//     lf.echo_cal_next.store(EchoCalState::done, std::memory_order_relaxed);
//     lf.echo_cal_trim.store(k, std::memory_order_release);       // from here the trim waits
//     ...                                                          // audio thread, next block:
//     lf.apply_echo_cal_trim(captured);  // rows, state, skip, count and capture_t0, then the trim cleared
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

    /// A second registry entry of the same recording under `key`, shown as `basename`: loading,
    /// with a cancel flag of its own and its own list of the same sections; every other field is
    /// this record's value, the buffer's samples shared, never copied. A loaded recording's buffer
    /// is never written again, so both entries may read it. GUI thread.
    [[nodiscard]] std::shared_ptr<LoadedFile> duplicate(std::string key, std::string basename) const;

    // ---- the buffer (any thread) ----

    /// The buffer now: a handle that keeps its samples alive whatever the record does next.
    [[nodiscard]] signal::AudioBuffer audio() const { return *audio_.load(std::memory_order_acquire); }
    /// Replaces the buffer object; holders of the old one keep it.
    void set_audio(signal::AudioBuffer audio);
    /// Rows [0, loaded_samples) of the buffer now, cut to its rows: a reader that races a
    /// replacement of the buffer (a trim after capture) gets rows of the old buffer or of the new
    /// one, never rows past either's end.
    [[nodiscard]] signal::AudioBuffer loaded_audio() const;

    /// Hz, at least 1.
    [[nodiscard]] int sample_rate() const noexcept { return sample_rate_; }
    /// Throws signal::InvalidArgument for a rate below 1 Hz, so no later division by it fails.
    void set_sample_rate(int sample_rate);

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
    /// New mono samples for reference indices [start, end): take_echo_ref's samples where it has
    /// them, zeros elsewhere; empty when end ≤ start.
    [[nodiscard]] signal::AudioBuffer take_echo_ref_slice(std::int64_t start, std::int64_t end) const;

    /// Applies a waiting trim: drops its k samples from the start of the take and moves
    /// echo_cal_state on to echo_cal_next. While live the captured rows move down in place and
    /// what was not captured yet stays in echo_cal_skip. After capture (GUI thread) the buffer is
    /// replaced by a copy of the rows kept (throws OutOfMemory, changing nothing) and
    /// echo_cal_epoch rises by one. No trim waiting (or a negative one): nothing changes.
    void apply_echo_cal_trim();
    /// The same for the capture callback while the take is live (audio thread): `captured` is the
    /// callback's own handle on the take's buffer, taken when Record handed the take over, so
    /// that neither loading the record's buffer (an atomic shared pointer, which takes a lock)
    /// nor releasing a reference happens here. Neither allocates nor waits.
    void apply_echo_cal_trim(signal::AudioBuffer& captured);

    std::string path;
    /// The name shown in track headers, the status bar and window titles.
    std::string basename;
    /// The registry key: the path for a file's first load, "<path>#N" for further ones.
    std::string key;
    int n_channels = 0;

    /// Rows [0, loaded_samples) hold audio. Release after writing rows, acquire before reading.
    std::atomic<std::int64_t> loaded_samples;
    /// A worker still fills the buffer.
    std::atomic<bool> loading;
    /// Set to stop the worker filling this record (polled once per block).
    std::atomic<bool> cancel{false};
    /// A recorder take is being captured.
    std::atomic<bool> live;
    /// Set by the GUI thread when the registry drops or replaces this record; workers stop then.
    std::atomic<bool> detached{false};
    /// Whether the buffer was captured through the Quonn board (decides a slot's audio routing).
    bool capture_is_quonn;

    /// Sections of the label sidecar, none until it has been read.
    std::optional<std::vector<AudacitySection>> sections;
    /// The largest absolute sample of each column over the whole file (NaN for a column holding
    /// one), as its loader found them; empty until a load from disk has ended. GUI thread.
    std::vector<float> column_peaks;
    /// Index of the selected section; clamped when used.
    int section_idx = 0;
    /// Per-column names from the file's iXML chunk; an entry may be empty.
    std::optional<std::vector<std::string>> channel_names;
    /// Monotonic seconds of the take's first kept sample; NO_CAPTURE_TIME (NaN) until set.
    std::atomic<double> capture_t0{NO_CAPTURE_TIME};
    /// The DoA camera take that belongs to this recording.
    std::shared_ptr<const doa::DoaTake> doa_take;

    // ---- echo reference and calibration (driven by the recorder) ----

    std::optional<std::string> echo_ref_path;
    /// The chosen reference mixed to mono, at echo_ref_source_sr.
    std::optional<signal::AudioBuffer> echo_ref_source;
    /// Hz: 16000, 32000 or 48000; 0 while there is no reference.
    int echo_ref_source_sr = 0;
    /// The reference as played for the current take, at the take's rate (mono). Any thread.
    std::atomic<std::shared_ptr<const signal::AudioBuffer>> take_echo_ref;
    std::optional<std::string> take_echo_ref_path;
    /// Everything the AEC speaker plays for the take: sweep, gap, then the reference.
    std::optional<signal::AudioBuffer> echo_cal_played;
    /// Any thread; written with release (see the top of this file).
    std::atomic<EchoCalState> echo_cal_state{EchoCalState::none};
    /// The state echo_cal_state takes once the trim is applied.
    std::atomic<EchoCalState> echo_cal_next{EchoCalState::none};
    /// Measured delay of the sweep's echo, in samples.
    std::optional<std::int64_t> echo_cal_latency;
    double echo_cal_confidence = 0.0;
    /// Samples to drop from the take's start; NO_TRIM while none waits. Stored with release.
    std::atomic<std::int64_t> echo_cal_trim{NO_TRIM};
    /// Samples of an applied trim not captured yet, dropped from the next captured blocks.
    std::atomic<std::int64_t> echo_cal_skip{0};
    /// How often a trim after capture replaced the buffer object.
    std::atomic<std::int64_t> echo_cal_epoch{0};

private:
    // Both forms of the trim over the buffer the caller holds.
    void apply_echo_cal_trim_to(signal::AudioBuffer& buffer);

    std::atomic<std::shared_ptr<const signal::AudioBuffer>> audio_;
    int sample_rate_ = 0;
};

}  // namespace tarkel::gui
