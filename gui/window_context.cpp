/*
 * Builds the main window's shared context from its dependencies and stored settings, and routes
 * status texts to the sinks.
 */
#include "gui/window_context.h"

#include "audio/audio_player.h"
#include "foundation/release_channel.h"
#include "foundation/settings_file.h"

namespace tarkel::gui {

// The initializers depend on the members' declaration order: settings needs deps, the two flags
// need settings, and the player dereferences deps.audio_backend, which therefore must not be null.
WindowContext::WindowContext(QMainWindow& main_window, Deps window_deps)
    : window(main_window),
      deps(std::move(window_deps)),
      settings(QString::fromStdString(foundation::settings_file_to_open(deps.settings_path).string()),
               QSettings::IniFormat),
      // The variable, when set, overrides what is stored and is never written back.
      _is_dev_channel(foundation::is_dev_channel(foundation::update_channel_variable(),
                                                 settings.value("update_channel", "stable").toString().toStdString())),
      _auto_normalize(settings.value("auto_normalize", true).toBool()),
      player(std::make_shared<audio::AudioPlayer>(*deps.audio_backend)),
      workers(deps.launcher) {}

void WindowContext::show_status(const QString& text) const {
    // Without a sink the text is dropped.
    if (status_sink) status_sink(text);
}

void WindowContext::show_status(const QString& text, int timeout_ms) const {
    if (timed_status_sink)
        timed_status_sink(text, timeout_ms);
    else
        show_status(text);
}

}  // namespace tarkel::gui
