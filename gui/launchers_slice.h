#pragma once
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>  // the window maps' values
#include <QtWidgets/QWidget>

#include <map>
#include <string>
#include <vector>

class FileWidget;

namespace tarkel::gui {

class FilesSlice;
class RecorderSlice;
class RenderSlice;
class WindowContext;

/// The analysis tools opened from the window for a recording: the DoA windows, Apply DoA,
/// ambisonics, transcription and beamformer calibration, one window per registry key. Needs the
/// files, render and recorder slices.
class LaunchersSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    LaunchersSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render, RecorderSlice& recorder);
    /// Takes its upper calls back: the slices below it outlive it.
    ~LaunchersSlice();
    LaunchersSlice(const LaunchersSlice&) = delete;
    LaunchersSlice& operator=(const LaunchersSlice&) = delete;

    /// Whether the block shows its DoA button.
    [[nodiscard]] bool _doa_button_applies(const FileWidget& fw) const;
    /// Whether the block shows its Transcription button.
    [[nodiscard]] bool _transcription_button_applies(const FileWidget& fw) const;
    /// Closes the block's DoA window when it no longer fits the block's kit; never opens one.
    void _sync_live_doa_window(const FileWidget& fw);
    /// _sync_live_doa_window for every block in display order; a block whose sync fails is written
    /// to stderr as "[doa-cam] sync failed for <path>: <Type>: <message>" and the rest go on.
    void _sync_all_live_doa_windows();
    /// The DoA, Ambisonics and Transcription buttons of the block under `path`.
    void _on_doa_clicked(const std::string& path);
    void _on_ambisonics_clicked(const std::string& path);
    void _on_transcription_clicked(const std::string& path);
    /// Takes the recording's DoA window out of _doa_windows and closes it; a failure to close is
    /// written to stderr as "[doa-cam] close failed: <Type>: <message>" and goes no further.
    /// Nothing for a key without a window.
    void _close_doa_window(const std::string& path);
    /// Takes the recording's transcription window out of _transcription_windows and closes it; a
    /// window already destroyed is passed over. Nothing for a key without a window.
    void _close_transcription_window(const std::string& path);
    /// Calls `resync` of the recording's transcription window, which refills its rows for the
    /// selected section; nothing without a window or for one destroyed meanwhile.
    void _resync_transcription_window(const std::string& path);
    /// Shows the recording's DoA window normally when it is minimised, raises and activates it; a
    /// failure is written to stderr as "[doa-cam] raise failed: <Type>: <message>" and goes no
    /// further. Nothing for a key without a window.
    void _raise_doa_window(const std::string& path);

    /// The open DoA and transcription windows by file key; a window destroyed meanwhile reads null.
    std::map<std::string, QPointer<QWidget>> _doa_windows;
    std::map<std::string, QPointer<QWidget>> _transcription_windows;
    /// File → Load Vavoroziziv Uzizevirar Calibration, Tools → Apply DoA to Recording and
    /// Tools → Generate Vavoroziziv Uzizevirar Calibration.
    void _on_load_dod_clicked();
    void _on_apply_doa_clicked();
    void _on_dod_calibrate_clicked();
    /// Loads each generalized-beamformer calibration file as a kit, in order. Calibrations come
    /// with their own work; until then the first path is named as not loaded.
    void _load_dod_paths(const std::vector<std::string>& paths);

private:
    WindowContext& ctx_;
    FilesSlice& files_;
    RenderSlice& render_;
    RecorderSlice& recorder_;
};

}  // namespace tarkel::gui
