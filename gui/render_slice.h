#pragma once
#include "gui/model/in_flight_book.h"    // _in_flight held by value
#include "gui/model/render_cache.h"      // _proc_cache held by value
#include "gui/model/window_constants.h"  // PaneId

#include <QtCore/QCoreApplication>

#include <map>
#include <string>

class QTimer;

namespace tarkel::gui {

class FilesSlice;
class PanesSlice;
class WindowContext;

/// The render pipeline: render requests and workers, the result queue drained every 30 ms, the
/// render cache and the once-a-minute memory report. Needs the panes and files slices.
class RenderSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    static constexpr int RESULT_INTERVAL_MS = 30;
    static constexpr int MEM_LOG_INTERVAL_MS = 60000;

    /// Makes both timers (children of the window), not started.
    RenderSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files);
    RenderSlice(const RenderSlice&) = delete;
    RenderSlice& operator=(const RenderSlice&) = delete;

    /// Starts the drain and the memory report; they run as long as the window lives.
    void start_timers();

    /// Every 30 ms: forgets the workers that have finished.
    void _drain_results();
    /// Every 60 s: the memory report, one "[mem] " line on standard error (gui/model/memory_report.h):
    /// the resident set, the registry's buffers, the render cache and the renders in flight.
    /// Never raises.
    void _log_memory_snapshot();

    QTimer* result_timer = nullptr;
    QTimer* _mem_log_timer = nullptr;
    /// Per pane: clock seconds of its last redraw while a render fills it.
    std::map<PaneId, double> _last_proc_redraw;
    /// Per pane: the file key its time axis was last fitted for; a render for that key leaves
    /// the axis alone.
    std::map<PaneId, std::string> _proc_xlimits_for;
    /// Finished renders by render key, bounded at PROC_CACHE_BYTE_LIMIT bytes.
    RenderCache _proc_cache;
    /// Renders running, with their tickets, partial buffers and valid ends.
    InFlightBook _in_flight;

private:
    WindowContext& ctx_;
    PanesSlice& panes_;
    FilesSlice& files_;
};

}  // namespace tarkel::gui
