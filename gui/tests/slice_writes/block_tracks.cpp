// Another slice setting a track's gain through a block the files slice shows it, where the panes
// slice's set_gain is the way: a const block hands its track panes out const.
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "views/processor_pane.h"

void louder(const tarkel::gui::FilesSlice& files) { files.blocks().front()->processor_panes().front()->set_gain_db(6); }
