#pragma once
#include "gui/model/window_constants.h"  // PaneId
#include "signal/audio_buffer.h"         // the output _follow_pane_output hands over

#include <optional>

// What the panes, files and render slices ask of the file player's playback. The playback slice
// is built after them (it plays their panes' output) and implements this; once built it hands
// itself down to the three, and it takes itself back when it goes:
//
//     PlaybackSlice::PlaybackSlice(...) { panes_.set_playback(this); ... }
//     if (playback_) playback_->_stop_pane_playback(id);   // in the panes slice, as a pane goes
//
// The GUI thread.
namespace tarkel::gui {

class PanePlayback {
public:
    /// The play-from-here lock position, seconds; none while no lock is set.
    [[nodiscard]] virtual std::optional<double> _lock_position() const = 0;
    /// The pane no longer shows what the player holds: when it is the pane the player was started
    /// with, the player pauses and neither names it nor waits to resume it.
    virtual void _stop_pane_playback(PaneId proc_id) = 0;
    /// The pane shows a whole new output at `scale`: when the player holds that pane it takes the
    /// output in place, and a playback that waited for it resumes (not while a take records).
    virtual void _follow_pane_output(PaneId proc_id, const signal::AudioBuffer& base, int rate, double scale) = 0;
    /// A render starts on the pane: when the player holds it and plays, it pauses and waits to
    /// resume it (a pending resume of another pane stays otherwise).
    virtual void _pause_for_render(PaneId proc_id) = 0;
    /// No playback waits for a render any more.
    virtual void _drop_resume_after_render() = 0;

protected:
    PanePlayback() = default;
    ~PanePlayback() = default;
    PanePlayback(const PanePlayback&) = default;
    PanePlayback& operator=(const PanePlayback&) = default;
};

}  // namespace tarkel::gui
