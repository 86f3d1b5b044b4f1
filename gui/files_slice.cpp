#include "gui/files_slice.h"

#include "gui/panes_slice.h"
#include "gui/window_context.h"

namespace tarkel::gui {

FilesSlice::FilesSlice(WindowContext& ctx, PanesSlice& panes) : ctx_(ctx), panes_(panes) {}

// Opening and closing recordings come with the track registry's loading and undo; until then a
// drop opens nothing, a close request leaves the recording in place and Undo finds nothing.
void FilesSlice::_on_drop(const QStringList&) {}
void FilesSlice::_on_file_remove_requested(const std::string&) {}
void FilesSlice::_undo() {}

}  // namespace tarkel::gui
