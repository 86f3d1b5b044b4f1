#pragma once
#include <QtCore/QCoreApplication>
#include <QtCore/QtGlobal>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

class QMenu;

namespace tarkel::gui {

class FilesSlice;
struct SampleDlOutcome;
class RenderSlice;
class WindowContext;

/// Kit modules and samples: loading, autoloading and reloading plug-ins, the sample menu and its
/// downloads. Needs the files and render slices (a plug-in reload re-renders the panes).
class PluginsSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    PluginsSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render);
    /// Takes its upper calls back: the slices below it outlive it.
    ~PluginsSlice();
    PluginsSlice(const PluginsSlice&) = delete;
    PluginsSlice& operator=(const PluginsSlice&) = delete;

    /// Loads the user's plug-ins from the plugins folder of the data folder as kits.
    void _autoload_plugins();
    // ---- File and Debug menu entries ----

    void _on_load_plugin_clicked();
    void _on_open_plugins_folder_clicked();
    void _on_open_dod_folder_clicked();
    void _on_reload_plugins_clicked();
    void _on_clear_cache_clicked();
    void _on_open_samples_folder_clicked();

    // ---- the Samples menu and its downloads ----

    /// Fills File → Load Sample Recording; a menu that lists no sample is disabled.
    void _populate_samples_menu(QMenu& menu);
    /// A download batch's size in KiB, its progress in bytes and its outcome (GUI thread).
    void _on_sample_dl_total(qint64 kib);
    void _on_sample_dl_progress(qint64 bytes);
    void _on_sample_dl_finished(const SampleDlOutcome& outcome);
    /// Loads and registers each plug-in file or archive as kits, in order. Plug-in loading comes
    /// with its own work; until then the first path is named as not loaded.
    void _load_plugin_paths(const std::vector<std::string>& paths);

    /// Plug-ins loaded since start-up: plug-in version to its file.
    std::map<std::string, std::filesystem::path> _loaded_plugin_paths;

private:
    WindowContext& ctx_;
    FilesSlice& files_;
    RenderSlice& render_;
};

}  // namespace tarkel::gui
