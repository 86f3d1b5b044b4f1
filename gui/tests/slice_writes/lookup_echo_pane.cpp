// Another slice showing an echo-reference pane through the panes slice's lookup, where the
// recorder's _refresh_echo_ref_pane is the way: the lookups hand their panes out const.
#include "gui/panes_slice.h"
#include "views/echo_reference_pane.h"

void show(const tarkel::gui::PanesSlice& panes) { panes._find_echo_ref_pane(1).first->setVisible(true); }
