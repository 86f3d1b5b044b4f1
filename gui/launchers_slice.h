#pragma once
#include <QtCore/QCoreApplication>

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
    /// The DoA, Ambisonics and Transcription buttons of the block under `path`.
    void _on_doa_clicked(const std::string& path);
    void _on_ambisonics_clicked(const std::string& path);
    void _on_transcription_clicked(const std::string& path);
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
