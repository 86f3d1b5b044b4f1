// DevicesSlice, this file's share: hot-plug: each system's trigger restarts the debounce; when it
// runs out the audio library starts afresh and the device lists are filled again. A card a sound
// server still holds right after the plug holds the rescan back on Linux, since the library leaves
// out what it cannot open.
#include "audio/audio_broker.h"
#include "audio/audio_player.h"
#include "foundation/translated_text.h"
#include "gui/devices_slice.h"
#include "gui/model/alsa_occupancy.h"
#include "gui/model/coreaudio_listener.h"
#include "gui/model/window_constants.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "gui/window_signals.h"
#include "views/slot_guard.h"

#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarkel::gui {

using foundation::fill;

namespace {

// A take's capture stream and reference player are never torn down under it: the rescan waits.
constexpr int RECORDING_DEFERRAL_MS = 1000;

QString watched_dir(const Deps& deps) { return QString::fromStdString(deps.alsa_dev_dir.string()); }

}  // namespace

void DevicesSlice::_install_device_change_watcher() {
    switch (ctx_.deps.platform_rules.os) {
        case audio::Os::Windows:
            return;  // the window's native-event hook
        case audio::Os::macOS:
            _install_coreaudio_listener();
            return;
        case audio::Os::Linux:
            break;
    }
    try {
        const QString dir = watched_dir(ctx_.deps);
        if (!QFileInfo(dir).isDir()) return;
        auto* watcher = new QFileSystemWatcher(&ctx_.window);
        if (!watcher->addPath(dir)) {
            delete watcher;
            return;
        }
        views::connect_guarded(watcher, &QFileSystemWatcher::directoryChanged, &ctx_.window,
                               [this](const QString& path) { _on_alsa_dir_changed(path); });
        _snd_watcher = watcher;
    } catch (const std::exception&) {
        // Without the trigger the lists refresh only through the rescans called from elsewhere.
    }
}

void DevicesSlice::_install_coreaudio_listener() {
    try {
        std::optional<CoreAudioFunctions> functions =
            ctx_.deps.coreaudio_functions ? ctx_.deps.coreaudio_functions() : std::nullopt;
        if (!functions) return;
        QMainWindow* window = &ctx_.window;
        // Core Audio's thread: the emission is queued to the GUI thread by the window's forward.
        _ca_listener = CoreAudioListener::install(std::move(*functions), [window] {
            QMetaObject::invokeMethod(window, "_coreaudio_devices_changed", Qt::DirectConnection);
        });
        if (!_ca_listener) return;
        views::connect_guarded(&ctx_.window_signals, &WindowSignals::_coreaudio_devices_changed, _device_change_timer,
                               [this] { _device_change_timer->start(); });
    } catch (const std::exception&) {
        _ca_listener.reset();
    }
}

void DevicesSlice::_remove_coreaudio_listener() {
    if (!_ca_listener) return;
    _ca_listener->remove();
    _ca_listener.reset();
}

void DevicesSlice::_on_alsa_dir_changed(const QString&) {
    try {
        // Qt drops the watch of a directory that went away; one that came back is watched again.
        const QString dir = watched_dir(ctx_.deps);
        if (_snd_watcher && !_snd_watcher->directories().contains(dir) && QFileInfo(dir).isDir())
            _snd_watcher->addPath(dir);
    } catch (const std::exception&) {
        // The deadline and the debounce below are armed all the same.
    }
    _alsa_busy_deadline = ctx_.deps.clock() + ALSA_BUSY_WAIT_S;
    _device_change_timer->start(DEVICE_CHANGE_DEBOUNCE_MS);
}

bool DevicesSlice::_wait_for_busy_alsa_cards() {
    if (!_alsa_busy_deadline || ctx_.deps.clock() >= *_alsa_busy_deadline) {
        _alsa_busy_deadline.reset();
        return false;
    }
    // The library's lists as of its last start, as the last fill of a device list read them:
    // looking must not restart it, which would cut the output stream every 250 ms, nor wait for it.
    const std::set<int> known = _pa_alsa_cards(listed_names_);
    for (const int card : _alsa_busy_capture_cards(ctx_.deps.proc_asound_dir))
        if (!known.contains(card)) {
            _device_change_timer->start(ALSA_BUSY_POLL_MS);
            return true;
        }
    _alsa_busy_deadline.reset();
    return false;
}

void DevicesSlice::_handle_device_change() {
    if (recording_path.get()) {
        _device_change_timer->start(RECORDING_DEFERRAL_MS);
        return;
    }
    if (ctx_.deps.platform_rules.os == audio::Os::Linux && _wait_for_busy_alsa_cards()) return;
    // The status and the gate follow the refilled list, once its answer came.
    _rescan_audio_devices([this] {
        _populate_input_devices([this] {
            _update_input_status_widget();
            input_changed.publish();
        });
    });
}

void DevicesSlice::_rescan_audio_devices(std::function<void()> then) {
    // The restart ends every stream the backend opened (aborted, closed, marked ended), then their
    // owners let go of them: the stop and close of an ended stream do nothing, so a stream whose
    // sound server went away cannot hold the owner in a stop that waits for its thread. The
    // restart itself may hang as long as the library does: the window hears of it when it ends.
    ask_owner([backend = ctx_.deps.audio_backend] { backend->reinitialise(); },
              [this, then = std::move(then)](const std::optional<std::string>& failure) {
                  ctx_.player->close();
                  panes_._stop_mic_monitor();
                  _input_broker->close_async({});
                  if (failure) {
                      ctx_.show_status(fill(tr("Device rescan failed: {error}"), {{"error", *failure}}));
                  } else {
                      _wdmks_probe_ok.clear();
                      _populate_devices();
                  }
                  if (then) then();
              });
}

void DevicesSlice::_post_reboot_rescan() {
    if (recording_path.get()) {
        _device_change_timer->start(RECORDING_DEFERRAL_MS);
        return;
    }
    _rescan_audio_devices([this] { _populate_input_devices([this] { _update_input_status_widget(); }); });
}

}  // namespace tarkel::gui
