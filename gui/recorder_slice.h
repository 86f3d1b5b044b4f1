#pragma once
#include "doa/doa_take_writer.h"
#include "gui/model/echo_reference.h"    // EchoReferenceSource ending a read, TakeEchoReference held
#include "gui/model/file_events.h"       // SubscriberToken held by value
#include "gui/model/owner_key.h"         // OwnerKey
#include "gui/model/window_constants.h"  // PreloadDefaults
#include "signal/audio_buffer.h"         // the track audio returned by value
#include "views/gui_mailbox.h"           // GuiMailbox held by value
#include "views/job_runner.h"            // JobHandle held by value, JobOutcome taken

#include <QtCore/QCoreApplication>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

class EchoReferencePane;
class FileWidget;

namespace tarkel::audio {
class ReferencePlayer;
}

namespace tarkel::gui {

class DevicesSlice;
class FilesSlice;
class LauncherWindows;
class LaunchersSlice;
class LoadedFile;
class PanesSlice;
class PlaybackSlice;
class PluginsSlice;
class RenderSlice;
class WindowContext;

namespace testing {
struct SliceAccess;  // sets up a slice's state for a test (gui/tests/slice_access.h)
}
struct AecClipChoice;

/// Recorder slots: capture into a take, the echo reference and its calibration, take video and
/// take export. Needs the panes, files, render, playback, devices and plug-ins slices (the last for
/// the sample clips an echo reference can be).
///
/// A slot is a block of the file list under a key beginning with the live prefix ("<live>/"),
/// backed by a record that holds no audio until Record allocates its take; at most one exists. A
/// take in flight is named by `_recording_path`, which everything that must not run during a take
/// tests; the slices built before this one read it as it hands it down to them.
class RecorderSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    /// Follows the files' life (their echo references, a take's end and its camera video) and the
    /// input's changes (the Live Recording gate).
    RecorderSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render,
                  PlaybackSlice& playback, DevicesSlice& devices, PluginsSlice& plugins);
    ~RecorderSlice();
    RecorderSlice(const RecorderSlice&) = delete;
    RecorderSlice& operator=(const RecorderSlice&) = delete;

    /// The DoA windows a take raises and feeds, handed down by the launchers slice for as long as
    /// it lives (null before it is built and once it is gone: a take then has none).
    void set_launcher_windows(LauncherWindows* windows, OwnerKey<LaunchersSlice>) { windows_ = windows; }

    // ---- the Live Recording button and the slot ----

    /// Whether a file widget of the live prefix exists.
    [[nodiscard]] bool _has_active_recorder() const;
    /// The Live Recording button enabled exactly while an input is selected and no slot exists,
    /// with the status tip that says why (translated); nothing before the layout made the button.
    void _update_add_recorder_btn_state();
    /// The toolbar's Live Recording: refused while a slot exists or no input is selected; otherwise
    /// every open file is closed as its × closes it (each restorable by Undo) and a slot is added.
    void _on_add_recorder_clicked();
    /// Creates, registers and wires "Recording N" (N the slots open + 1) with no audio at the input's
    /// rate and width, on its default kit (default_recorder_kit over the labels the input can drive
    /// and `last_recorder_kit`) selected through the kit drop-down like a pick, that kit's default
    /// panes when `preload_defaults`, and "{basename}: pick hardware then click ● Record.".
    void _add_recorder_slot(PreloadDefaults preload_defaults = PreloadDefaults::yes);

    // ---- a take ----

    /// Record / Stop of the slot under `path`. Stop on the recording slot; refused (in the status
    /// bar, nothing changed) while the file player plays, while another slot records, when the
    /// take buffer cannot be allocated and without an input; nothing for a key without record or
    /// block. Otherwise the slot's record becomes a live take of RECORDER_MAX_SEC seconds of zeros
    /// at the input's rate and width, named after its kit and the local time, its renders dropped
    /// and every pane rendering the growing take, and its capture started.
    void _on_recorder_record_clicked(const std::string& path);
    /// Sets the recording take's cancel flag; its capture ends the take. Nothing without a take.
    void _stop_recording();
    /// Every pane of a still-live take shows 0 .. min(10 s, its length): run on a later event-loop
    /// turn, once the layout that Record started has given the panes their widths.
    void _reassert_live_initial_range(const std::string& path);

    // ---- the take's export (gui/recorder_slice_capture.cpp) ----

    /// The slot's Export: "Nothing to export — record first." without samples; otherwise the save
    /// dialog on the take's name in the remembered export folder, then the columns the slot's kit
    /// reads (_recorder_export_cols) with the take's echo reference in the kit's loopback column,
    /// written as 32-bit float at the take's rate in the container the chosen name's extension
    /// names, the folder remembered, the take's camera video copied beside it, and "Exported
    /// {filename} ({n_export} ch, {duration_s:.2f}s)." with the video's note, or " Video export
    /// failed: {error}." after it. A failed write shows "Export failed: {error}" and leaves neither
    /// a file nor a remembered folder. Nothing for a key without slot, a cancelled dialog or a
    /// take still being captured.
    void _on_recorder_export_clicked(const std::string& path);

    // ---- what Record starts beside the take, and what ends with it ----

    /// Resets the take's echo-calibration fields and fixes the reference it plays, at its rate:
    /// what _prepare_take_echo_ref made for the slot's source at that rate, taken as it is (a
    /// reference that could not be made leaves the calibration "failed" with the AEC Speaker's
    /// refusal). Reads no sample.
    void _snapshot_take_echo_ref(LoadedFile& lf, const FileWidget& fw, int sample_rate);
    /// Starts the capture worker that fills the take from the capture broker and posts its end.
    void _start_input_stream_worker(std::shared_ptr<LoadedFile> lf, int device_idx, int n_channels, int sample_rate);
    /// Plays the take's calibration sweep and echo reference on the AEC Speaker once capture has
    /// started: the player is made at the first attempt (`_player` none), then the capture start is
    /// looked for every 20 ms, at most _ECHO_REF_ARM_MAX_POLLS times. A player that cannot be made
    /// or started, or a capture that never starts, leaves the calibration "failed".
    void _arm_echo_ref_playback(const std::string& path, LoadedFile& lf, int _attempt = 0,
                                std::shared_ptr<audio::ReferencePlayer> _player = nullptr);
    /// Records the camera video of a DoA window open on the slot beside the take.
    void _arm_doa_video_capture(const std::string& path, LoadedFile& lf, int sample_rate);

    /// Drops the slot's camera video: the take being captured (closed, its files deleted) and the
    /// finished take waiting for Export (its files left to the next start's prune). Silent.
    void _discard_doa_video_capture(const std::string& path);
    /// Stops the AEC Speaker's playback: any playback without `path`, else only the one that plays
    /// for the take under `path`.
    void _stop_echo_ref_playback(const std::optional<std::string>& path = std::nullopt);
    /// Closes the camera video the take under `path` captured, writing it and its sidecar out;
    /// never raises.
    void _finalize_doa_video_capture(const std::string& path);

    // ---- the echo reference (gui/recorder_slice_echo.cpp) ----
    // A slot's source is the audio its AEC Speaker plays at Record: a file's samples mixed to mono,
    // kept at 16, 32 or 48 kHz and otherwise resampled to 48 kHz. Loading, clearing and picking a
    // clip do nothing while that slot records.

    /// The slot's "Load Audio File…": the file dialog in the current source's folder, then
    /// _set_echo_reference with the chosen file; nothing for a cancelled dialog.
    void _on_echo_ref_load_clicked(const std::string& path);
    /// Starts reading `ref_path` into the slot's source on one of the window's workers, a block at
    /// a time (read_echo_reference), its track showing how far the read has come, and returns at
    /// once: true, or false for a slot gone. A read still running for the slot is dropped. Once it
    /// has come, for the slot still open on the same record: the source (path, mono samples and
    /// rate together), its track redrawn, and "AEC Speaker Playback {name} loaded: it plays when
    /// you record." for 8 s; a file that cannot be read (or mixed or resampled) shows "Couldn't
    /// read the AEC Speaker Playback: {error}" for 10 s and keeps the old source.
    bool _set_echo_reference(const std::string& path, const std::string& ref_path);
    /// The end of a read _set_echo_reference started, on the GUI thread.
    void _end_echo_ref_read(const std::string& path, const std::string& ref_path,
                            const std::shared_ptr<LoadedFile>& record, views::JobOutcome<EchoReferenceSource> outcome);
    /// Drops the slot's read on its way, if any: nothing of it reaches the slot any more. Also at
    /// its close and at Clear.
    void _cancel_echo_ref_read(const std::string& path);
    /// Makes what a take of the slot at the input's rate plays for its source (take_echo_reference)
    /// on one of the window's workers, so that Record finds it made: nothing when it is made, or
    /// being made, for that very source and rate; forgotten for a slot without a source. When the
    /// source arrives, when the input changes and at a Record that finds none.
    void _prepare_take_echo_ref(const std::string& path);
    /// Whether a take of the slot under `path` at `sample_rate` may start now: it plays nothing (no
    /// source, or its kit reads no loopback), or its reference has been made (or could not be);
    /// otherwise it is being made, started here if need be.
    [[nodiscard]] bool _take_echo_ref_ready(const std::string& path, const LoadedFile& lf, const FileWidget& fw,
                                            int sample_rate);
    /// Forgets the slot's source (the take's reference stays) and redraws its track.
    void _on_echo_ref_clear_clicked(const std::string& path);
    /// The sample library's echo-reference clips now (gui/model/aec_clips.h).
    [[nodiscard]] std::map<std::string, AecClipChoice> _aec_sample_choices() const;
    /// Refills the slot's Load Sample Audio menu: a clip per label, the download glyph on those not
    /// on this machine, or the disabled "(no sample audio available)".
    void _populate_aec_sample_menu(const std::string& path);
    /// The clip `label` picked: a local one loads; one only in the manifest downloads into the
    /// cache, then loads from there. The choices are computed afresh, so a stale copy is fetched
    /// again; a label gone meanwhile does nothing.
    void _on_aec_sample_clicked(const std::string& path, const std::string& label);

    // ---- the AEC Speaker's playback and the take's calibration (gui/recorder_slice_echo.cpp) ----
    // Every step runs on the GUI thread from a single-shot timer and ends silently once the registry
    // no longer maps `path` to this very `lf`.

    /// How often arming looks again for the start of capture.
    static constexpr int _ECHO_REF_ARM_MAX_POLLS = 150;
    /// Every 50 ms until the take holds samples_needed rows (an ended take: what it has): measures
    /// the sweep's echo on the kit's microphone columns, logs and shows the outcome, and asks for
    /// the trim that lines the reference up with its echo (only sweep and gap without an echo).
    void _poll_echo_calibration(const std::string& path, LoadedFile& lf);
    /// Waits (20 ms polls) while the capture callback applies the trim of a live take; applies it
    /// here once capture has ended and renders the take again. Then moves the take video's audio
    /// start, redraws the Echo Reference track and, while live, the panes held back so far.
    void _finish_echo_cal_trim(const std::string& path, LoadedFile& lf);
    /// After a trim replaced an ended take's buffer: its renders in flight, partial and cached are
    /// dropped, Export follows whether rows are left, every pane spans 0 .. the new duration
    /// (at least 0.001 s) and renders again.
    void _rerender_trimmed_take(const std::string& path, LoadedFile& lf);

    /// Shows the block's Echo Reference track while its file is registered and its kit reads a
    /// loopback, filled with _echo_ref_track_audio, named, bounded, and given the window's live
    /// follow, lock line and view mode; relinks and restretches the blocks only when it was shown
    /// or hidden. First the AEC Speaker controls follow the kits; that alone for none.
    void _refresh_echo_ref_pane(const FileWidget* fw);
    /// The same for every block.
    void _refresh_echo_ref_panes();
    /// What the block's Echo Reference track shows and plays, mono, and its rate; (none, 0) for
    /// nothing. A slot: its take's reference over the take (zero-padded) while the take was made
    /// with the source loaded now, else the source. A recording: its kit's loopback column of the
    /// active section, when the file has that column.
    [[nodiscard]] std::pair<std::optional<signal::AudioBuffer>, int> _echo_ref_track_audio(const FileWidget& fw,
                                                                                           const LoadedFile& lf) const;
    /// A click on the block's Echo Reference track at `time_seconds`: plays what it shows from
    /// there (the lock's time while one is set; before 0 from 0) on the file player, its pane the
    /// active one. Refused while a take records; nothing for a file gone or loading, or nothing to
    /// play.
    void _on_echo_ref_pane_clicked(const std::string& path, double time_seconds);
    /// Deletes the camera-take scratch files an earlier run left, before anything can record.
    static void _prune_doa_take_scratch();
    /// Copies the camera video of the slot's last finished take and its sidecar beside the exported
    /// `wav_out_path`, named by its stem: (the status text's suffix, empty) when written; (empty,
    /// "<Kind>: <message>") when the copy failed; both empty when the take has no video.
    [[nodiscard]] std::pair<std::string, std::string> _export_doa_take(const std::string& path,
                                                                       const std::string& wav_out_path);

    // ---- take video (gui/recorder_slice_video.cpp) ----
    // A take records the camera video of a DoA camera window already open and visible on its slot,
    // into the scratch folder "takes" of the user data folder; Export copies it beside the WAV file.
    // Every failure of the video side is logged and the take goes on without video.

    /// How many times arming re-tries, DOA_ARM_POLL_MS apart, while the take has no audio block.
    static constexpr int DOA_ARM_MAX_POLLS = 40;
    static constexpr int DOA_ARM_POLL_MS = 50;
    /// The frame convention of the kit's camera calibration file; "" without one, for a file that
    /// records none and on any failure.
    [[nodiscard]] std::string _calibration_frame_convention(const std::optional<std::string>& kit = std::nullopt) const;
    /// At the window's close: every take still capturing is closed, and each take with frames not
    /// exported (still capturing, or pending and never exported) is moved with its sidecar into
    /// takes/unexported/, where no start-up prune deletes it, and named in the log. Never raises.
    void _keep_unexported_doa_takes();

    // ---- read-only views of its state; written by this slice alone ----

    /// The player of the AEC Speaker's playback now, and the file key of the take it plays for.
    [[nodiscard]] const std::shared_ptr<audio::ReferencePlayer>& ref_player() const { return _ref_player; }
    [[nodiscard]] const std::optional<std::string>& ref_player_path() const { return _ref_player_path; }
    /// The take writer of each slot whose take is capturing camera video now, by registry key.
    [[nodiscard]] const std::map<std::string, std::shared_ptr<doa::DoaTakeWriter>>& doa_take_writers() const {
        return _doa_take_writers;
    }
    /// The closed writer of each slot's last finished take that holds frames, for its export.
    [[nodiscard]] const std::map<std::string, std::shared_ptr<doa::DoaTakeWriter>>& doa_take_pending() const {
        return _doa_take_pending;
    }
    /// The slots whose pending take has been exported at least once.
    [[nodiscard]] const std::set<std::string>& doa_take_exported() const { return _doa_take_exported; }
    /// The file key of the recorder slot now recording: set by Record, gone when its take ends or
    /// fails or its slot closes.
    [[nodiscard]] const std::optional<std::string>& recording_path() const { return _recording_path; }

private:
    friend struct testing::SliceAccess;

    // The block's echo-reference pane, this slice's to draw on (FileWidget::echo_ref_pane).
    [[nodiscard]] static EchoReferencePane& echo_pane(const FileWidget& fw);

    // The player of the AEC Speaker's playback now, and the file key of the take it plays for.
    std::shared_ptr<audio::ReferencePlayer> _ref_player;
    // The player made for a take whose capture has not started yet, while its polls wait.
    std::shared_ptr<audio::ReferencePlayer> _arming_player;
    std::optional<std::string> _ref_player_path;
    // The take writer of each slot whose take is capturing camera video now, by registry key.
    std::map<std::string, std::shared_ptr<doa::DoaTakeWriter>> _doa_take_writers;
    // The closed writer of each slot's last finished take that holds frames, for its export.
    std::map<std::string, std::shared_ptr<doa::DoaTakeWriter>> _doa_take_pending;
    // The slots whose pending take has been exported at least once.
    std::set<std::string> _doa_take_exported;
    // The file key of the recorder slot now recording: set by Record, gone when its take ends or
    // fails or its slot closes.
    std::optional<std::string> _recording_path;
    // The echo-reference read on its way for each slot, by registry key.
    std::map<std::string, views::JobHandle> _echo_ref_reads;
    // What a slot's takes play for its source at a rate, made on a worker or being made.
    struct TakeEchoPreparation {
        signal::AudioBuffer source;
        int rate = 0;
        views::JobHandle job;
        std::optional<TakeEchoReference> made;
        // Why it could not be made.
        std::optional<std::string> failure;
        // Whether it is (being) made of these very samples at this rate.
        [[nodiscard]] bool made_of(const signal::AudioBuffer& samples, int at_rate) const {
            return source.same_samples(samples) && rate == at_rate;
        }
    };
    // By registry key.
    std::map<std::string, TakeEchoPreparation> _take_echo_refs;
    // The slot's preparation when it was made from `lf`'s source now, at `sample_rate`; else null.
    [[nodiscard]] const TakeEchoPreparation* _take_echo_ref_for(const std::string& path, const LoadedFile& lf,
                                                                int sample_rate) const;
    void _forget_take_echo_ref(const std::string& path);
    // The slot whose Record waits for its take's reference.
    std::optional<std::string> _record_waiting;
    /// One arming attempt of _arm_doa_video_capture; `lf` is the slot's record, kept alive by the
    /// re-tries, which go on only while `arming` is _doa_arming.
    void _arm_doa_video_capture_attempt(const std::string& path, const std::shared_ptr<LoadedFile>& lf, int sample_rate,
                                        int attempt, std::uint64_t arming);
    // The arming whose re-tries may go on: each arming takes the next number, and so does the end
    // of a take (its stop, its end, its failure, its slot's closing), so that a re-try of a take
    // that has ended starts nothing, however soon the slot records again.
    std::uint64_t _doa_arming = 0;

    WindowContext& ctx_;
    PanesSlice& panes_;
    FilesSlice& files_;
    RenderSlice& render_;
    PlaybackSlice& playback_;
    DevicesSlice& devices_;
    PluginsSlice& plugins_;
    LauncherWindows* windows_ = nullptr;
    // Its file-event subscriptions; last, so they end first.
    SubscriberToken events_;
    // Where the echo reference's start reports back; closed before anything above goes.
    views::GuiMailbox mailbox_;
};

}  // namespace tarkel::gui
