// The render slice filling a block's Section list through what it asks the panes slice to render,
// where the files slice's show_sections is the way: the answer names its block and pane const.
#include "gui/file_widget.h"
#include "gui/panes_slice.h"

void fill(tarkel::gui::PanesSlice& panes) { panes.render_request(1).block->set_sections({"Quiet"}, 0); }
