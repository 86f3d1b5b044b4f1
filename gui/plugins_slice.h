#pragma once
#include <QtCore/QCoreApplication>

#include <filesystem>
#include <map>
#include <string>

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
    PluginsSlice(const PluginsSlice&) = delete;
    PluginsSlice& operator=(const PluginsSlice&) = delete;

    /// Loads the user's plug-ins from the plugins folder of the data folder as kits.
    void _autoload_plugins();

    /// Plug-ins loaded since start-up: plug-in version to its file.
    std::map<std::string, std::filesystem::path> _loaded_plugin_paths;

private:
    WindowContext& ctx_;
    FilesSlice& files_;
    RenderSlice& render_;
};

}  // namespace tarkel::gui
