#include "gui/playback_slice.h"

#include "audio/audio_player.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"
#include "views/slot_guard.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

namespace tarkel::gui {

PlaybackSlice::PlaybackSlice(WindowContext& ctx, RenderSlice& render)
    : playhead_timer(new QTimer(&ctx.window)), ctx_(ctx), render_(render) {
    playhead_timer->setInterval(PLAYHEAD_INTERVAL_MS);
    views::connect_guarded(playhead_timer, &QTimer::timeout, &ctx.window, [this] { _tick_playhead(); });
}

PlaybackSlice::~PlaybackSlice() = default;

void PlaybackSlice::start_timers() { playhead_timer->start(); }

// TODO: the three handlers below need the track panes; until panes exist the playhead has nothing
// to move, and Space and the Spectrogram button change nothing.
void PlaybackSlice::_tick_playhead() {}
void PlaybackSlice::_toggle_play_pause() {}
void PlaybackSlice::_on_spectrogram_toggled(bool) {}

}  // namespace tarkel::gui
