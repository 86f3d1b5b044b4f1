// Another slice filling a block's Section list through the panes slice's lookup, where the files
// slice's show_sections is the way: the lookups hand their blocks out const.
#include "gui/file_widget.h"
#include "gui/panes_slice.h"

void fill(const tarkel::gui::PanesSlice& panes) { panes.file_widget_for("/x/a.wav")->set_sections({"Quiet"}, 0); }
