#include "gui/recorder_slice.h"

#include "gui/devices_slice.h"
#include "gui/files_slice.h"
#include "gui/playback_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"

namespace tarkel::gui {

RecorderSlice::RecorderSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render, PlaybackSlice& playback,
                             DevicesSlice& devices)
    : ctx_(ctx), files_(files), render_(render), playback_(playback), devices_(devices) {}

}  // namespace tarkel::gui
