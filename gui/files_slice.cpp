#include "gui/files_slice.h"

#include "gui/panes_slice.h"
#include "gui/window_context.h"

namespace tarkel::gui {

FilesSlice::FilesSlice(WindowContext& ctx, PanesSlice& panes) : ctx_(ctx), panes_(panes) {}

}  // namespace tarkel::gui
