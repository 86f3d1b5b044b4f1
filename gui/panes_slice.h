#pragma once
#include "gui/model/window_constants.h"  // PaneId
#include "kits/kit_interface.h"          // ParamConfig of _plugin_pane_cfg

#include <QtCore/QCoreApplication>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace tarkel::audio {
class LiveMicMonitor;
class LiveMonitor;
}  // namespace tarkel::audio

namespace tarkel::gui {

class WindowContext;

/// Track pane configuration: source lists, kit id and rate of each pane, metrics, the live monitor,
/// the settings dialog, export and removal. The lowest slice: it needs no other.
class PanesSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    explicit PanesSlice(WindowContext& ctx);
    ~PanesSlice();
    PanesSlice(const PanesSlice&) = delete;
    PanesSlice& operator=(const PanesSlice&) = delete;

    /// The live-monitor output; render workers feed it directly, so they hold it too.
    std::shared_ptr<audio::LiveMonitor> live_monitor;
    /// The pane monitored live, NO_PANE for none; read by render workers on their threads.
    std::shared_ptr<std::atomic<PaneId>> _monitor_proc_id;
    /// The running live microphone monitor, if any.
    std::unique_ptr<audio::LiveMicMonitor> _mic_monitor;
    /// Per (pane, kit id, mode): the plug-in parameters the user set.
    std::map<std::tuple<PaneId, std::string, std::string>, kits::ParamConfig> _plugin_pane_cfg;

private:
    WindowContext& ctx_;
};

}  // namespace tarkel::gui
