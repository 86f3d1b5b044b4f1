#include "gui/launchers_slice.h"

#include "gui/files_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"

namespace tarkel::gui {

LaunchersSlice::LaunchersSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render, RecorderSlice& recorder)
    : ctx_(ctx), files_(files), render_(render), recorder_(recorder) {}

}  // namespace tarkel::gui
