#pragma once
#include "gui/file_row_actions.h"  // ShellRowActions' base

#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QEvent;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QToolBar;
class QWidget;

namespace tarkel::gui {

class DevicesSlice;
class EmptyHintWidget;
class FilesSlice;
class LaunchersSlice;
class PanesSlice;
class PlaybackSlice;
class RenderSlice;
class PluginsSlice;
class RecorderSlice;
class WindowContext;

/// What a block's own buttons do, answered by the slices the shell sees: the launchers (DoA,
/// Transcription, the live DoA window), the playback (Ambisonics, the echo track's clicks) and the
/// recorder (the echo reference's Load, sample menu, Clear and seek).
class ShellRowActions : public FileRowActions {
public:
    ShellRowActions(LaunchersSlice& launchers, PlaybackSlice& playback, RecorderSlice& recorder)
        : launchers_(launchers), playback_(playback), recorder_(recorder) {}

    [[nodiscard]] bool doa_applies(const FileWidget& fw) const override;
    [[nodiscard]] bool ambisonics_applies(const FileWidget& fw) const override;
    [[nodiscard]] bool transcription_applies(const FileWidget& fw) const override;
    void sync_live_doa_window(const FileWidget& fw) override;
    void doa_clicked(const std::string& key) override;
    void ambisonics_clicked(const std::string& key) override;
    void transcription_clicked(const std::string& key) override;
    void connect_echo_pane(const EchoReferencePane& pane) override;
    void echo_ref_load_clicked(const std::string& key) override;
    void echo_ref_menu_about_to_show(const std::string& key) override;
    void echo_ref_clear_clicked(const std::string& key) override;
    void echo_ref_pane_clicked(const std::string& key, double time_seconds) override;

private:
    LaunchersSlice& launchers_;
    PlaybackSlice& playback_;
    RecorderSlice& recorder_;
};

/// The window's shell: layout and toolbar, menus, help, the interface language. The top slice:
/// it reaches every other, and hands the files slice the row actions of every block.
class ShellSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    ShellSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render, PlaybackSlice& playback,
               DevicesSlice& devices, RecorderSlice& recorder, PluginsSlice& plugins, LaunchersSlice& launchers);
    /// Takes the row actions back from the blocks: every other slice outlives it.
    ~ShellSlice();
    ShellSlice(const ShellSlice&) = delete;
    ShellSlice& operator=(const ShellSlice&) = delete;

    /// The row actions the blocks hold.
    [[nodiscard]] ShellRowActions& row_actions() { return row_actions_; }

    // ---- drops (gui/shell_slice.cpp) ----

    /// The window's one drop entry (drops, Load Recording, the command line): the paths in their
    /// order sorted into plug-ins, calibrations (development channel only) and recordings, and
    /// each group handed once, in that order, to the plug-ins slice's loader, the launchers'
    /// calibration loader and the files slice, so a recording dropped with its kit finds the kit
    /// registered (the recordings wait for the calibrations' loading, which runs on a worker, to
    /// end). A drop before the kits of the window's start are in waits for them
    /// (PluginsSlice::after_kits_in).
    void _on_drop(const QStringList& paths);

    // ---- layout (gui/shell_slice_layout.cpp) ----

    /// Builds every widget of the window once, in a fixed order: the menu bar, the file area with
    /// its drop hint, the toolbar row, the status bar, the shortcuts, then the texts. Fills the
    /// context's WindowUi and routes the status sink to the status bar.
    void _build_ui();
    /// Mounts the toolbar row in a top toolbar that cannot be moved, floated or hidden.
    void _attach_toolbar_row();
    /// "Velmora Tarkel Interface v{version}" in the current language, the version filled in.
    [[nodiscard]] static QString window_title();
    /// Re-applies the window's own texts; the last step of _build_ui and on every language change.
    void _retranslate_ui();
    /// Options → Automatic Normalization switched to `on`: a change is stored under auto_normalize
    /// and every pane, in window order, is refreshed through the render pipeline, which rescales
    /// what it shows and plays; no cached render is dropped and no render is cancelled. The state
    /// already in force changes and stores nothing.
    void _on_auto_normalize_toggled(bool on);

    // ---- the interface language and status tips ----

    /// Installs the language (stored under ui_language whatever the outcome) and tells the
    /// updater; the texts follow on the language-change event.
    void _on_language_changed(std::string_view lang_code);
    /// The window's language-change event: the menus' texts, then the rest.
    void on_language_change();
    /// Shows a status tip in right_status (the default hint for an empty one) instead of the
    /// message area. True when `e` was a status tip, which the window then swallows.
    bool take_status_tip(QEvent* e);

    // ---- menus (gui/shell_slice_menus.cpp) ----

    /// The six menus and their entries, once; ends with _retranslate_menubar().
    void _build_menubar();
    /// Every menu title, entry text and status tip in the current language; language names and
    /// manual names stay as they are.
    void _retranslate_menubar();
    /// File → Load Recording: the chosen files go to the drop path.
    void _on_load_clicked();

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

    // ---- widgets the layout and the menus build (children of the window); this slice alone sets them ----

    [[nodiscard]] QToolBar* toolbar_row() const { return _toolbar_row; }
    [[nodiscard]] QWidget* toolbar_host() const { return _toolbar_host; }
    [[nodiscard]] QScrollArea* files_scroll() const { return _files_scroll; }
    [[nodiscard]] EmptyHintWidget* empty_hint() const { return _empty_hint; }
    [[nodiscard]] QLabel* chipset_label() const { return _chipset_label; }  // null without benchmark platforms
    [[nodiscard]] QLabel* input_label() const { return _input_label; }
    [[nodiscard]] QLabel* output_label() const { return _output_label; }

    [[nodiscard]] QMenu* file_menu() const { return _file_menu; }
    [[nodiscard]] QMenu* options_menu() const { return _options_menu; }
    [[nodiscard]] QMenu* language_menu() const { return _language_menu; }
    [[nodiscard]] QMenu* tools_menu() const { return _tools_menu; }
    [[nodiscard]] QMenu* help_menu() const { return _help_menu; }
    [[nodiscard]] QMenu* manuals_menu() const { return _manuals_menu; }
    [[nodiscard]] QMenu* debug_menu() const { return _debug_menu; }
    [[nodiscard]] QAction* open_action() const { return _open_action; }
    [[nodiscard]] QAction* load_plugin_action() const { return _load_plugin_action; }
    [[nodiscard]] QAction* open_plugins_action() const { return _open_plugins_action; }
    [[nodiscard]] QAction* load_dod_action() const { return _load_dod_action; }
    [[nodiscard]] QAction* open_dod_action() const { return _open_dod_action; }
    [[nodiscard]] QAction* exit_action() const { return _exit_action; }
    [[nodiscard]] QAction* apply_doa_action() const { return _apply_doa_action; }
    [[nodiscard]] QAction* dod_calibrate_action() const { return _dod_calibrate_action; }
    [[nodiscard]] QAction* check_update_action() const { return _check_update_action; }
    [[nodiscard]] QAction* changelog_action() const { return _changelog_action; }
    [[nodiscard]] QAction* licenses_action() const { return _licenses_action; }
    [[nodiscard]] QAction* view_logs_action() const { return _view_logs_action; }
    [[nodiscard]] QAction* reload_plugins_action() const { return _reload_plugins_action; }
    [[nodiscard]] QAction* clear_cache_action() const { return _clear_cache_action; }
    [[nodiscard]] QAction* open_benchmark_action() const { return _open_benchmark_action; }
    [[nodiscard]] QAction* open_samples_action() const { return _open_samples_action; }
    [[nodiscard]] QAction* view_settings_action() const { return _view_settings_action; }
    [[nodiscard]] QAction* update_dunt_action() const { return _update_dunt_action; }
    [[nodiscard]] QAction* app_manual_action() const { return _app_manual_action; }
    [[nodiscard]] QActionGroup* language_group() const { return _language_group; }
    /// One (entry, kit name) per kit manual offered, in menu order.
    [[nodiscard]] const std::vector<std::pair<QAction*, QString>>& kit_manual_actions() const {
        return _kit_manual_actions;
    }

private:
    QToolBar* _toolbar_row = nullptr;
    QWidget* _toolbar_host = nullptr;
    QScrollArea* _files_scroll = nullptr;
    EmptyHintWidget* _empty_hint = nullptr;
    QLabel* _chipset_label = nullptr;  // null without benchmark platforms
    QLabel* _input_label = nullptr;
    QLabel* _output_label = nullptr;

    QMenu* _file_menu = nullptr;
    QMenu* _options_menu = nullptr;
    QMenu* _language_menu = nullptr;
    QMenu* _tools_menu = nullptr;
    QMenu* _help_menu = nullptr;
    QMenu* _manuals_menu = nullptr;
    QMenu* _debug_menu = nullptr;
    QAction* _open_action = nullptr;
    QAction* _load_plugin_action = nullptr;
    QAction* _open_plugins_action = nullptr;
    QAction* _load_dod_action = nullptr;
    QAction* _open_dod_action = nullptr;
    QAction* _exit_action = nullptr;
    QAction* _apply_doa_action = nullptr;
    QAction* _dod_calibrate_action = nullptr;
    QAction* _check_update_action = nullptr;
    QAction* _changelog_action = nullptr;
    QAction* _licenses_action = nullptr;
    QAction* _view_logs_action = nullptr;
    QAction* _reload_plugins_action = nullptr;
    QAction* _clear_cache_action = nullptr;
    QAction* _open_benchmark_action = nullptr;
    QAction* _open_samples_action = nullptr;
    QAction* _view_settings_action = nullptr;
    QAction* _update_dunt_action = nullptr;
    QAction* _app_manual_action = nullptr;
    QActionGroup* _language_group = nullptr;
    // One (entry, kit name) per kit manual offered, in menu order.
    std::vector<std::pair<QAction*, QString>> _kit_manual_actions;

    // The toolbar's benchmark-platform selector: label, drop-down and a 16 px gap, or nothing.
    void build_chipset_selector(QHBoxLayout& toolbar);
    // The application's manual, then once the kits of the window's start are in one entry per kit
    // manual (fill_kit_manuals).
    void build_user_manuals();
    void fill_kit_manuals();

    WindowContext& ctx_;
    PanesSlice& panes_;
    FilesSlice& files_;
    RenderSlice& render_;
    PlaybackSlice& playback_;
    DevicesSlice& devices_;
    RecorderSlice& recorder_;
    PluginsSlice& plugins_;
    LaunchersSlice& launchers_;
    ShellRowActions row_actions_;
};

}  // namespace tarkel::gui
