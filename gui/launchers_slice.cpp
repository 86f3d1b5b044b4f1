#include "gui/launchers_slice.h"

#include "gui/files_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"

namespace tarkel::gui {

LaunchersSlice::LaunchersSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render, RecorderSlice& recorder)
    : ctx_(ctx), files_(files), render_(render), recorder_(recorder) {}

// The calibration and offline DoA tools are not part of this build yet; their entries stay disabled.
void LaunchersSlice::_on_load_dod_clicked() {}
void LaunchersSlice::_on_apply_doa_clicked() {}
void LaunchersSlice::_on_dod_calibrate_clicked() {}

}  // namespace tarkel::gui
