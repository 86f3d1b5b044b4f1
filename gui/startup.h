#pragma once
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class MainWindow;
class QSettings;

namespace tarkel::updater {
class Updater;
}

// The windowed program's start-up once the log is open: Qt diagnostics, the application and its identity,
// fonts, settings, interface language, the updater, the main window, the recordings named on the
// command line and the event loop.
namespace tarkel::gui {

/// What a probe of the whole start-up puts in place of the program's own; an empty member keeps
/// the program's.
struct StartupHooks {
    /// Makes the updater from the build's public key; updater::make_updater by default.
    std::function<std::unique_ptr<updater::Updater>(std::string_view eddsa_public_key_b64)> make_updater;
    /// Sees the start-up paths just before the window's drop entry takes them.
    std::function<void(const QStringList&)> before_drop;
};

/// The whole life of TarkelStudio after the entry has opened the log and done its load-time work,
/// whose audio binding the main window is built over (gui/entry.h): returns the event loop's exit
/// code. Errors of the start-up
/// are not caught here; the entry reports them. GUI (main) thread only.
int run(int& argc, char** argv, const StartupHooks& hooks = {});

/// Writes "stable" under update_channel when the key is missing; an existing value is kept.
void ensure_update_channel(QSettings& settings);

/// The looks every window shares: fallback font families for the shipped languages' scripts,
/// and the on-screen plot style (views::set_plot_defaults). Once the QApplication exists and
/// before the first window, so that no plot is ever painted in a figure's white. GUI thread.
void set_interface_looks();

/// Configures and starts `updater` in an installed build: the feed of the stored update_channel
/// (gui/model/update_feed.h) on the build's host, the build's public key, quitting allowed at any
/// time, the application's quit as the shutdown request and `lang`; its cleanup is connected to
/// the application's about-to-quit, so it runs before the log's close connected after it.
/// GUI thread, once the application exists.
void start_updater(const std::shared_ptr<updater::Updater>& updater, const QSettings& settings,
                   const std::string& lang);

/// Builds the window with `make` under a wait cursor, which is gone again when this returns or
/// throws. GUI thread.
[[nodiscard]] std::unique_ptr<MainWindow> build_under_wait_cursor(
    const std::function<std::unique_ptr<MainWindow>()>& make);

/// The recordings named on a command line (`arguments` with the program first): each later
/// argument naming an existing regular file that ends in ".wav" or ".flac" in any letter case,
/// in command-line order and exactly as typed (relative ones stay relative to the working folder).
[[nodiscard]] QStringList _startup_paths(const QStringList& arguments);

}  // namespace tarkel::gui
