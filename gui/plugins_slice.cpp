#include "gui/plugins_slice.h"

#include "foundation/translated_text.h"
#include "gui/files_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"

#include <filesystem>

namespace tarkel::gui {

using foundation::fill;

PluginsSlice::PluginsSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render)
    : ctx_(ctx), files_(files), render_(render) {
    ctx_.upper._load_plugin_paths = [this](const std::vector<std::string>& paths) { _load_plugin_paths(paths); };
}

PluginsSlice::~PluginsSlice() { ctx_.upper._load_plugin_paths = nullptr; }

// The sort of a drop is complete, so a plug-in never reaches the recording loader; what this
// build cannot load yet is named rather than dropped without a word.
void PluginsSlice::_load_plugin_paths(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    ctx_.show_status(fill(tr("{name} was not loaded: plug-ins and calibrations can't be loaded in this build yet."),
                          {{"name", std::filesystem::path(paths.front()).filename().string()}}));
}

}  // namespace tarkel::gui
