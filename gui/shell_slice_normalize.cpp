// ShellSlice, this file's share: the Automatic Normalization option, applied to every track pane
// shown.
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/render_slice.h"
#include "gui/shell_slice.h"
#include "gui/window_context.h"
#include "views/processor_pane.h"

namespace tarkel::gui {

void ShellSlice::_on_auto_normalize_toggled(bool on) {
    if (on == ctx_._auto_normalize) return;
    ctx_._auto_normalize = on;
    ctx_.settings.setValue(QString::fromUtf8(AUTO_NORMALIZE_KEY.data(), AUTO_NORMALIZE_KEY.size()), on);
    // The ordinary refresh: the cache holds each raw output with its peak, so the new scale applies
    // from there or to the render still running, and a pane no longer cached renders again.
    for (const FileWidget* fw : files_.blocks())
        for (const ProcessorPane* pp : fw->processor_panes()) render_.refresh_proc(pp->proc_id());
}

}  // namespace tarkel::gui
