#pragma once
#include <QtCore/QCoreApplication>

#include <filesystem>
#include <string_view>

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

    // ---- help and information actions (status-bar messages only; a success shows nothing) ----

    /// A source-tree run says that updates need the installed build; an installed build runs the
    /// updater's check with its own dialogs (nothing without an updater).
    void _on_check_update_clicked();
    /// A new changelog or licences dialog over the window, run modally; nothing while this build
    /// has none.
    void _on_changelog_clicked();
    void _on_licenses_clicked();
    /// Hands the diagnostic log, the benchmark results table or the settings file (written out
    /// first) to the desktop, or says why not.
    void _on_view_logs_clicked();
    void _on_open_benchmark_clicked();
    void _on_view_settings_clicked();
    /// Opens the shipped manual `name` + ".pdf", or says it is missing.
    void _open_manual(std::string_view name);
    /// Hands a manual to the desktop, or says why it failed.
    void _open_manual_path(const std::filesystem::path& path);

private:
    WindowContext& ctx_;
    PlaybackSlice& playback_;
};

}  // namespace tarkel::gui
