#pragma once
#include <QtCore/QCoreApplication>

#include <string>

namespace tarkel::gui {

class DevicesSlice;
class FilesSlice;
class PlaybackSlice;
class RenderSlice;
class WindowContext;

/// Recorder slots: capture into a take, the echo reference and its calibration, take video and
/// take export. Needs the files, render, playback and devices slices.
class RecorderSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    RecorderSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render, PlaybackSlice& playback,
                  DevicesSlice& devices);
    /// Takes its upper calls back: the slices below it outlive it.
    ~RecorderSlice();
    RecorderSlice(const RecorderSlice&) = delete;
    RecorderSlice& operator=(const RecorderSlice&) = delete;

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
    /// Enables the Live Recording button when the selected input can feed a recorder slot.
    void _update_add_recorder_btn_state();
    /// The toolbar's Live Recording: adds a recorder slot.
    void _on_add_recorder_clicked();

private:
    WindowContext& ctx_;
    FilesSlice& files_;
    RenderSlice& render_;
    PlaybackSlice& playback_;
    DevicesSlice& devices_;
};

}  // namespace tarkel::gui
