#include "gui/render_slice.h"

#include "foundation/console.h"
#include "foundation/thread_launcher.h"
#include "gui/files_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/model/memory_report.h"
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
    try {
        MemorySnapshot snapshot;
        snapshot.rss_bytes = ctx_.deps.resident_set_bytes();
        // Sizes only: a loader or a capture writing rows meanwhile changes none of them.
        for (const auto& [key, file] : ctx_._files.items()) {
            ++snapshot.files;
            snapshot.audio_bytes += static_cast<std::int64_t>(file->audio().byte_size());
        }
        snapshot.proc_cache = static_cast<std::int64_t>(_proc_cache.size());
        snapshot.cache_bytes = _proc_cache.bytes();
        snapshot.partial_bytes = _in_flight.partial_bytes();
        foundation::write_err(memory_snapshot_line(snapshot));
    } catch (...) {
        foundation::guard_cleanup(
            "the memory report", [] { foundation::write_err(memory_snapshot_failure_line(std::current_exception())); });
    }
}

}  // namespace tarkel::gui
