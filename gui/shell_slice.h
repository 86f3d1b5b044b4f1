#pragma once
#include <QtCore/QCoreApplication>

namespace tarkel::gui {

class PlaybackSlice;
class WindowContext;

/// The window's shell: layout and toolbar, menus, help, the interface language. The top slice.
class ShellSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    ShellSlice(WindowContext& ctx, PlaybackSlice& playback);
    ShellSlice(const ShellSlice&) = delete;
    ShellSlice& operator=(const ShellSlice&) = delete;

    /// Builds the widgets into the context's WindowUi and routes the status sink to the status bar.
    /// For now the part of the layout the render pipeline reads: the status bar with its right-hand
    /// label, the file area (margins 6, spacing 8, top-aligned), the Spectrogram button, the Input,
    /// Output and AEC Speaker drop-downs (the last hidden), the application-wide Space shortcut and
    /// the Automatic Normalization action.
    void _build_ui();
    /// "Velmora Tarkel Interface v{version}" in the current language, the version filled in.
    [[nodiscard]] static QString window_title();
    /// Re-applies the window's own texts; the last step of _build_ui and on every language change.
    void _retranslate_ui();

private:
    WindowContext& ctx_;
    PlaybackSlice& playback_;
};

}  // namespace tarkel::gui
