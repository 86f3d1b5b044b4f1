#include "gui/plugins_slice.h"

#include "foundation/translated_text.h"
#include "gui/files_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"
#include "gui/window_signals.h"

#include <QtWidgets/QMenu>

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

// TODO: plug-in loading from the window is still to come; until then only the shipped kits and
// calibrations are offered, and a user's plug-ins in the plugins folder are not listed.
void PluginsSlice::_autoload_plugins() {}
// Plug-in loading and the sample library are not part of this build yet: their menu entries stay
// disabled and the sample menu lists nothing.
void PluginsSlice::_on_load_plugin_clicked() {}
void PluginsSlice::_on_open_plugins_folder_clicked() {}
void PluginsSlice::_on_open_dod_folder_clicked() {}
void PluginsSlice::_on_reload_plugins_clicked() {}
void PluginsSlice::_on_clear_cache_clicked() {}
void PluginsSlice::_on_open_samples_folder_clicked() {}

void PluginsSlice::_populate_samples_menu(QMenu& menu) {
    menu.clear();
    menu.setEnabled(!menu.actions().isEmpty());
}

void PluginsSlice::_on_sample_dl_total(qint64) {}
void PluginsSlice::_on_sample_dl_progress(qint64) {}
void PluginsSlice::_on_sample_dl_finished(const SampleDlOutcome&) {}

}  // namespace tarkel::gui
