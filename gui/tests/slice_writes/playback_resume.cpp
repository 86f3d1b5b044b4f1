// Another slice dropping the playback that waits for its render itself, where
// PlaybackSlice::_drop_resume_after_render is the way.
#include "gui/playback_slice.h"

void forget(tarkel::gui::PlaybackSlice& playback) { playback._resume_after_render.reset(); }
