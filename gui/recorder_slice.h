#pragma once
#include <QtCore/QCoreApplication>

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
    RecorderSlice(const RecorderSlice&) = delete;
    RecorderSlice& operator=(const RecorderSlice&) = delete;

private:
    WindowContext& ctx_;
    FilesSlice& files_;
    RenderSlice& render_;
    PlaybackSlice& playback_;
    DevicesSlice& devices_;
};

}  // namespace tarkel::gui
