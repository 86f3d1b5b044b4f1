#pragma once
#include <QtCore/QCoreApplication>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarkel::gui {

class FilesSlice;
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
