#include "gui/files_slice.h"

#include "gui/file_widget.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"

#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {

FilesSlice::FilesSlice(WindowContext& ctx, PanesSlice& panes) : ctx_(ctx), panes_(panes) {}

void FilesSlice::set_row_actions(FileRowActions* actions) {
    row_actions_ = actions;
    for (FileWidget* fw : ctx_._file_widgets) fw->set_row_actions(actions);
}

}  // namespace tarkel::gui
