// Another slice filling a block's Section list itself, where the render slice's end of the load
// (RenderSlice::_on_load_done) is the way: the files slice hands its blocks out const.
#include "gui/file_widget.h"
#include "gui/files_slice.h"

void fill(tarkel::gui::FilesSlice& files) { files.blocks().front()->set_sections({"Quiet"}, 0); }
