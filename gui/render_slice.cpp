#include "gui/render_slice.h"

#include "gui/files_slice.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "views/slot_guard.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

namespace tarkel::gui {

RenderSlice::RenderSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files)
    : result_timer(new QTimer(&ctx.window)),
      _mem_log_timer(new QTimer(&ctx.window)),
      ctx_(ctx),
      panes_(panes),
      files_(files) {
    result_timer->setInterval(RESULT_INTERVAL_MS);
    views::connect_guarded(result_timer, &QTimer::timeout, &ctx.window, [this] { _drain_results(); });
    _mem_log_timer->setInterval(MEM_LOG_INTERVAL_MS);
    views::connect_guarded(_mem_log_timer, &QTimer::timeout, &ctx.window, [this] { _log_memory_snapshot(); });
}

void RenderSlice::start_timers() {
    result_timer->start();
    _mem_log_timer->start();
}

void RenderSlice::_drain_results() { ctx_.workers.reap(); }

void RenderSlice::_log_memory_snapshot() {
    // TODO: the "[mem]" line needs the render cache and the loaded-file records; until they exist
    // the once-a-minute report writes nothing.
}

}  // namespace tarkel::gui
