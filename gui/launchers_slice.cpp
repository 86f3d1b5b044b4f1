#include "gui/launchers_slice.h"

#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/panes_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"

#include <QtCore/QMetaObject>

namespace tarkel::gui {
namespace {

QPointer<QWidget> take(std::map<std::string, QPointer<QWidget>>& windows, const std::string& path) {
    const auto it = windows.find(path);
    if (it == windows.end()) return nullptr;
    QPointer<QWidget> window = it->second;
    windows.erase(it);
    return window;
}

}  // namespace

LaunchersSlice::LaunchersSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render,
                               DevicesSlice& devices, PluginsSlice& plugins, RecorderSlice& recorder)
    : ctx_(ctx),
      panes_(panes),
      files_(files),
      render_(render),
      devices_(devices),
      plugins_(plugins),
      recorder_(recorder) {
    install_doa_window_factories();
    plugins_.set_launcher_windows(this, {});
    recorder_.set_launcher_windows(this, {});
    panes_.events().settings_changed.subscribe(events_,
                                               [this](PaneId proc_id, const std::optional<std::string>& kit_id) {
                                                   if (const FileWidget* fw = panes_._find_proc(proc_id).second)
                                                       _sync_doa_engine_spec(*fw, kit_id);
                                               });

    // A rescan ends the capture stream and may bring back a device a camera window waits for.
    devices_.input_changed.subscribe(events_, [this] {
        for (const auto& [path, window] : _doa_windows.items())
            if (auto* camera = qobject_cast<views::DoaCameraWindow*>(window.data())) camera->devices_changed();
    });

    // A recording swapped out takes its windows along, and a slot closed its DoA window, which
    // would go on retrying the microphones of a slot that is gone; a section change refills its
    // transcription window.
    FileEvents& events = files_.events();
    events.replacing.subscribe(events_, [this](const std::string& path) {
        _close_doa_window(path);
        _close_transcription_window(path);
    });
    events.closing.subscribe(events_, [this](const std::string& path) { _close_doa_window(path); });
    events.section_changed.subscribe(events_,
                                     [this](const std::string& path, int) { _resync_transcription_window(path); });
}

LaunchersSlice::~LaunchersSlice() {
    plugins_.set_launcher_windows(nullptr, {});
    recorder_.set_launcher_windows(nullptr, {});
    delete_doa_windows();
}

QWidget* LaunchersSlice::_doa_window_for(const std::string& path) const {
    const QPointer<QWidget>* found = _doa_windows.find(path);
    return found ? found->data() : nullptr;
}

bool LaunchersSlice::_has_transcription_windows() const { return !_transcription_windows.empty(); }

void LaunchersSlice::_close_transcription_window(const std::string& path) {
    // Its own close cancels a run and waits a bounded time for the worker, which a plain close()
    // would leave decoding.
    if (const QPointer<QWidget> window = take(_transcription_windows, path)) {
        QMetaObject::invokeMethod(window.data(), "close_programmatically");
        // Its destruction parks a worker still decoding rather than waiting for it.
        if (window) window->deleteLater();
    }
}

void LaunchersSlice::_resync_transcription_window(const std::string& path) {
    const auto found = _transcription_windows.find(path);
    if (found == _transcription_windows.end() || !found->second) return;
    // Its rows come from the recording already decoded; nothing is read again.
    QMetaObject::invokeMethod(found->second.data(), "resync");
}

}  // namespace tarkel::gui
