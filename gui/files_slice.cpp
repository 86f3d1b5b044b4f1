/*
 * Lends the panes slice pointers to this slice's own registry and block list, and turns its track
 * removals into undo entries.
 */
#include "gui/files_slice.h"

#include "foundation/console.h"
#include "foundation/text.h"
#include "gui/file_widget.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"

#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {

FilesSlice::FilesSlice(WindowContext& ctx, PanesSlice& panes) : ctx_(ctx), panes_(panes) {
    panes_.registry.set(&_files);
    panes_.set_blocks(&_file_widgets, {});
    panes_.events().removed.subscribe(events_, [this](const PaneUndoEntry& entry) {
        const std::string line = "[undo] pushed pane-remove snapshot file=" + foundation::quoted(entry.file_path) +
                                 " src=" + foundation::quoted(entry.source);
        _push_undo(entry);
        // Read after the push, so the depth counts the new entry.
        foundation::write_err(line + " depth=" + std::to_string(_undo_stack.size()) + "\n");
    });
}

FilesSlice::~FilesSlice() {
    // Members die after this body, so the lent pointers are withdrawn while still valid.
    panes_.registry.set(nullptr);
    panes_.set_blocks(nullptr, {});
}

void FilesSlice::set_row_actions(FileRowActions* actions, OwnerKey<ShellSlice>) {
    row_actions_ = actions;
    // Blocks keep the bare pointer, so a null must reach them too.
    for (FileWidget* fw : _file_widgets) fw->set_row_actions(actions);
}

}  // namespace tarkel::gui
