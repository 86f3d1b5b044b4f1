#include "gui/plugins_slice.h"

#include "gui/files_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"

namespace tarkel::gui {

PluginsSlice::PluginsSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render)
    : ctx_(ctx), files_(files), render_(render) {}

// TODO: plug-in loading from the window is still to come; until then only the shipped kits and
// calibrations are offered, and a user's plug-ins in the plugins folder are not listed.
void PluginsSlice::_autoload_plugins() {}

}  // namespace tarkel::gui
