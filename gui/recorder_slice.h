#pragma once
#include "gui/model/window_constants.h"  // PreloadDefaults

#include <QtCore/QCoreApplication>

#include <memory>
#include <string>

class FileWidget;

namespace tarkel::gui {

class DevicesSlice;
class FilesSlice;
class LoadedFile;
class PanesSlice;
class PlaybackSlice;
class RenderSlice;
class WindowContext;

/// Recorder slots: capture into a take, the echo reference and its calibration, take video and
/// take export. Needs the panes, files, render, playback and devices slices.
///
/// A slot is a block of the file list under a key beginning with the live prefix ("<live>/"),
/// backed by a record that holds no audio until Record allocates its take; at most one exists. A
/// take in flight is named by the context's `_recording_path`, which everything that must not run
/// during a take tests.
class RecorderSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    RecorderSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render,
                  PlaybackSlice& playback, DevicesSlice& devices);
    /// Takes its upper calls back: the slices below it outlive it.
    ~RecorderSlice();
    RecorderSlice(const RecorderSlice&) = delete;
    RecorderSlice& operator=(const RecorderSlice&) = delete;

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

    // ---- hooks of later work, which do nothing until it lands; the take records without them ----

    /// Resets the take's echo-calibration fields and fixes the reference it plays, at its rate.
    void _snapshot_take_echo_ref(LoadedFile& lf, FileWidget& fw, int sample_rate);
    /// Starts the capture worker that fills the take from the capture broker and posts its end.
    void _start_input_stream_worker(std::shared_ptr<LoadedFile> lf, int device_idx, int n_channels, int sample_rate);
    /// Plays the echo reference on the AEC Speaker once capture has started.
    void _arm_echo_ref_playback(const std::string& path, LoadedFile& lf);
    /// Records the camera video of a DoA window open on the slot beside the take.
    void _arm_doa_video_capture(const std::string& path, LoadedFile& lf, int sample_rate);

    /// Drops the camera video a take being recorded has captured so far.
    void _discard_doa_video_capture();
    /// Stops the echo-reference playback of the AEC Speaker, if it plays.
    void _stop_echo_ref_playback();
    /// Shows, fills or hides the recorder slot's echo-reference pane for the current state.
    void _refresh_echo_ref_pane();
    /// Closes the camera video the take under `path` captured, writing it and its sidecar out;
    /// never raises.
    void _finalize_doa_video_capture(const std::string& path);
    /// The echo-reference pane of the slot under `path`: its Load button, the Load Sample Audio
    /// menu about to show, its Clear button, a click on its plot at `time_seconds`.
    void _on_echo_ref_load_clicked(const std::string& path);
    void _populate_aec_sample_menu(const std::string& path);
    void _on_echo_ref_clear_clicked(const std::string& path);
    void _on_echo_ref_pane_clicked(const std::string& path, double time_seconds);
    /// Deletes the camera-take scratch files an earlier run left, before anything can record.
    void _prune_doa_take_scratch();

private:
    WindowContext& ctx_;
    PanesSlice& panes_;
    FilesSlice& files_;
    RenderSlice& render_;
    PlaybackSlice& playback_;
    DevicesSlice& devices_;
};

}  // namespace tarkel::gui
