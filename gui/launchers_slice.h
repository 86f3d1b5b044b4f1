#pragma once
#include <QtCore/QCoreApplication>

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
    LaunchersSlice(const LaunchersSlice&) = delete;
    LaunchersSlice& operator=(const LaunchersSlice&) = delete;

    /// File → Load Vavoroziziv Uzizevirar Calibration, Tools → Apply DoA to Recording and
    /// Tools → Generate Vavoroziziv Uzizevirar Calibration.
    void _on_load_dod_clicked();
    void _on_apply_doa_clicked();
    void _on_dod_calibrate_clicked();

private:
    WindowContext& ctx_;
    FilesSlice& files_;
    RenderSlice& render_;
    RecorderSlice& recorder_;
};

}  // namespace tarkel::gui
