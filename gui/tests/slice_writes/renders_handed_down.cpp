// Another slice than the render slice handing the panes a render pipeline, where the render slice
// hands itself down.
#include "gui/panes_slice.h"

void hand(tarkel::gui::PanesSlice& panes) { panes.set_renders(nullptr, {}); }
