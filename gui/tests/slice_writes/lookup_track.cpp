// Another slice setting a track's gain through the panes slice's lookup, where the panes slice's
// set_gain is the way: the lookups hand their track panes out const.
#include "gui/panes_slice.h"
#include "views/processor_pane.h"

void louder(const tarkel::gui::PanesSlice& panes) { panes._find_proc(1).first->set_gain_db(6); }
