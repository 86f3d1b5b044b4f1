#pragma once

class QSettings;

// The windowed program's start-up: log, Qt diagnostics, the application and its identity,
// fonts, settings, interface language, the main window and the event loop.
namespace tarkel::gui {

/// The whole life of TarkelStudio after the entry's load-time work, whose audio binding the main
/// window is built over (gui/entry.h): returns the event loop's exit code. Errors of the start-up
/// are not caught here; the entry reports them. GUI (main) thread only.
int run(int& argc, char** argv);

/// Writes "stable" under update_channel when the key is missing; an existing value is kept.
void ensure_update_channel(QSettings& settings);

/// The looks every window shares: fallback font families for the shipped languages' scripts,
/// and the on-screen plot style (views::set_plot_defaults). Once the QApplication exists and
/// before the first window, so that no plot is ever painted in a figure's white. GUI thread.
void set_interface_looks();

}  // namespace tarkel::gui
