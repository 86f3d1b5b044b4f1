// Another slice than the devices slice handing the panes an input, where the devices slice hands
// its own selected input down.
#include "gui/panes_slice.h"

void hand(tarkel::gui::PanesSlice& panes) { panes.selected_input.set(nullptr); }
