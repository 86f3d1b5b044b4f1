#pragma once
#include "gui/model/window_constants.h"  // PaneId

#include <QtCore/QCoreApplication>

class QTimer;

namespace tarkel::gui {

class RenderSlice;
class WindowContext;

/// Playback of a pane on the file player: click-to-play, play/pause, the play-from-here lock, the
/// playhead every 33 ms and the recording/playback interlock. Needs the render slice.
class PlaybackSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    static constexpr int PLAYHEAD_INTERVAL_MS = 33;

    /// Makes the playhead timer (a child of the window), not started. The player and the playback
    /// state live in the window context, which the render pipeline shares.
    PlaybackSlice(WindowContext& ctx, RenderSlice& render);
    ~PlaybackSlice();
    PlaybackSlice(const PlaybackSlice&) = delete;
    PlaybackSlice& operator=(const PlaybackSlice&) = delete;

    void start_timers();

    /// Every 33 ms: the interlock, then the active pane's playhead.
    void _tick_playhead();
    /// Space and a pane's right click.
    void _toggle_play_pause();
    /// The Spectrogram button.
    void _on_spectrogram_toggled(bool checked);

    QTimer* playhead_timer = nullptr;

private:
    WindowContext& ctx_;
    RenderSlice& render_;
};

}  // namespace tarkel::gui
