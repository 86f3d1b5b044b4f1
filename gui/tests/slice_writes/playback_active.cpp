// Another slice choosing the pane the player plays itself, where PlaybackSlice::_make_active is
// the way.
#include "gui/playback_slice.h"

void choose(tarkel::gui::PlaybackSlice& playback, tarkel::gui::PaneId pane) { playback._active_proc = pane; }
