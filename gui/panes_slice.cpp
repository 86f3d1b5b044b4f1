#include "gui/panes_slice.h"

#include "audio/live_mic_monitor.h"
#include "audio/live_monitor.h"
#include "gui/window_context.h"

namespace tarkel::gui {

PanesSlice::PanesSlice(WindowContext& ctx)
    : live_monitor(std::make_shared<audio::LiveMonitor>(*ctx.deps.audio_backend, ctx.deps.clock)),
      _monitor_proc_id(std::make_shared<std::atomic<PaneId>>(NO_PANE)),
      ctx_(ctx) {}

PanesSlice::~PanesSlice() = default;

}  // namespace tarkel::gui
