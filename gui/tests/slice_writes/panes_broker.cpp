// Another slice handing the panes their capture broker by hand, where PanesSlice::_use_input_broker
// is the way.
#include "gui/panes_slice.h"

void hand(tarkel::gui::PanesSlice& panes) { panes._input_broker.reset(); }
