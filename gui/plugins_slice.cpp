#include "gui/plugins_slice.h"

#include "gui/files_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"
#include "gui/window_signals.h"

#include <QtWidgets/QMenu>

namespace tarkel::gui {

PluginsSlice::PluginsSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render)
    : ctx_(ctx), files_(files), render_(render) {}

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
