// A slice other than the panes slice telling the others that a track was removed.
#include "gui/panes_slice.h"

void announce(tarkel::gui::PanesSlice& panes) { panes.events().removed.publish(tarkel::gui::PaneUndoEntry{}); }
