#include "gui/plugins_slice.h"

#include "gui/files_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"

namespace tarkel::gui {

PluginsSlice::PluginsSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render)
    : ctx_(ctx), files_(files), render_(render) {}

}  // namespace tarkel::gui
