#include "gui/launchers_slice.h"

#include "gui/file_widget.h"
#include "gui/files_slice.h"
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
                               DevicesSlice& devices, RecorderSlice& recorder)
    : ctx_(ctx), panes_(panes), files_(files), render_(render), devices_(devices), recorder_(recorder) {
    install_doa_window_factories();
    ctx_.upper._doa_button_applies = [this](const FileWidget& fw) { return _doa_button_applies(fw); };
    ctx_.upper._transcription_button_applies = [this](const FileWidget& fw) {
        return _transcription_button_applies(fw);
    };
    ctx_.upper._sync_live_doa_window = [this](const FileWidget& fw) { _sync_live_doa_window(fw); };
    ctx_.upper._sync_doa_engine_spec = [this](const FileWidget& fw, const std::optional<std::string>& kit_id) {
        _sync_doa_engine_spec(fw, kit_id);
    };
    ctx_.upper._on_doa_clicked = [this](const std::string& path) { _on_doa_clicked(path); };
    ctx_.upper._on_ambisonics_clicked = [this](const std::string& path) { _on_ambisonics_clicked(path); };
    ctx_.upper._on_transcription_clicked = [this](const std::string& path) { _on_transcription_clicked(path); };
    ctx_.upper._load_dod_paths = [this](const std::vector<std::string>& paths) { _load_dod_paths(paths); };
    ctx_.upper._close_doa_window = [this](const std::string& path) { _close_doa_window(path); };
    ctx_.upper._close_transcription_window = [this](const std::string& path) { _close_transcription_window(path); };
    ctx_.upper._has_transcription_windows = [this] { return !_transcription_windows.empty(); };
    ctx_.upper._resync_transcription_window = [this](const std::string& path) { _resync_transcription_window(path); };
    ctx_.upper._raise_doa_window = [this](const std::string& path) { _raise_doa_window(path); };
    ctx_.upper._doa_window_for = [this](const std::string& path) -> QWidget* {
        const QPointer<QWidget>* found = _doa_windows.find(path);
        return found ? found->data() : nullptr;
    };
}

LaunchersSlice::~LaunchersSlice() {
    ctx_.upper._doa_button_applies = nullptr;
    ctx_.upper._transcription_button_applies = nullptr;
    ctx_.upper._sync_live_doa_window = nullptr;
    ctx_.upper._sync_doa_engine_spec = nullptr;
    ctx_.upper._on_doa_clicked = nullptr;
    ctx_.upper._on_ambisonics_clicked = nullptr;
    ctx_.upper._on_transcription_clicked = nullptr;
    ctx_.upper._load_dod_paths = nullptr;
    ctx_.upper._close_doa_window = nullptr;
    ctx_.upper._close_transcription_window = nullptr;
    ctx_.upper._has_transcription_windows = nullptr;
    ctx_.upper._resync_transcription_window = nullptr;
    ctx_.upper._raise_doa_window = nullptr;
    ctx_.upper._doa_window_for = nullptr;
    delete_doa_windows();
}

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

// Apply DoA is not part of this build yet; its entry stays disabled.
void LaunchersSlice::_on_apply_doa_clicked() {}

}  // namespace tarkel::gui
