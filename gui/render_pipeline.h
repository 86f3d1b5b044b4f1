#pragma once
#include "gui/model/render_cache.h"      // ProcCacheEntry returned by proc_cache_get
#include "gui/model/render_key.h"        // RenderKey
#include "gui/model/window_constants.h"  // PaneId
#include "signal/audio_buffer.h"         // the buffer set_finished_proc_audio shows

#include <optional>
#include <string>

// What the panes and files slices ask of the render pipeline. The render slice is built after them
// (it draws on their panes) and implements this; once built it hands itself down to both, and it
// takes itself back when it goes:
//
//     RenderSlice::RenderSlice(...) { panes_.set_renders(this); files_.set_renders(this); }
//     if (renders_) renders_->refresh_proc(id);   // in the panes slice, after a Source change
//
// The GUI thread.
namespace tarkel::gui {

/// What a pane shows and plays: the unscaled buffer, the rate it was shown at and the scale it is
/// drawn and played at (the pane's gain and, under Automatic Normalization, the inverse of the
/// buffer's peak). Playback takes that rate, so a kit pane whose source key names a channel still
/// plays its file-rate buffer at the file's rate. The buffer is never scaled itself: a scale
/// change redraws and replays it, and a long track costs no scaled copy.
struct DisplayBuffer {
    signal::AudioBuffer buf;
    /// Hz.
    int sample_rate = 0;
    double scale = 1.0;
};

class RenderPipeline {
public:
    /// Brings the pane up to date with what its settings produce (RenderSlice::refresh_proc).
    virtual void refresh_proc(PaneId proc_id) = 0;
    /// Forgets what the pane shows, its redraw time and its time-axis owner.
    virtual void forget_proc_render_state(PaneId proc_id) = 0;
    /// What the pane shows and plays; null while it shows nothing.
    [[nodiscard]] virtual const DisplayBuffer* shown_buffer(PaneId proc_id) const = 0;
    /// Every track pane of the block under the file key shows 0 .. `duration` seconds, its time
    /// axis set for the key so that its renders leave it alone (RenderSlice::fit_panes).
    virtual void fit_panes(const std::string& file_key, double duration) = 0;
    /// The render cache entry under the key (the newest from then on), or none.
    [[nodiscard]] virtual std::optional<ProcCacheEntry> proc_cache_get(const RenderKey& key) = 0;
    /// Shows a finished output on the pane at its gain (RenderSlice::_set_proc_audio of a complete
    /// buffer).
    virtual void set_finished_proc_audio(PaneId proc_id, const signal::AudioBuffer& base, int rate,
                                         double peak_factor) = 0;
    /// Whether a render of the key is running.
    [[nodiscard]] virtual bool render_in_flight(const RenderKey& key) const = 0;
    /// Takes the render of the key out of flight with its partial buffer; a key not in flight
    /// changes nothing.
    virtual void leave_render_in_flight(const RenderKey& key) = 0;

protected:
    RenderPipeline() = default;
    ~RenderPipeline() = default;
    RenderPipeline(const RenderPipeline&) = default;
    RenderPipeline& operator=(const RenderPipeline&) = default;
};

}  // namespace tarkel::gui
