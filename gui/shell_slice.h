#pragma once
#include <QtCore/QCoreApplication>

namespace tarkel::gui {

class PlaybackSlice;
class RenderSlice;
class WindowContext;

/// The window's shell: layout and toolbar, menus, help, the interface language. The top slice.
class ShellSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    ShellSlice(WindowContext& ctx, PlaybackSlice& playback, RenderSlice& render);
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
    /// Options → Automatic Normalization switched to `on`: a change is stored under auto_normalize
    /// and every pane, in window order, is refreshed through the render pipeline, which rescales
    /// what it shows and plays; no cached render is dropped and no render is cancelled. The state
    /// already in force changes and stores nothing.
    void _on_auto_normalize_toggled(bool on);

private:
    WindowContext& ctx_;
    PlaybackSlice& playback_;
    RenderSlice& render_;
};

}  // namespace tarkel::gui
