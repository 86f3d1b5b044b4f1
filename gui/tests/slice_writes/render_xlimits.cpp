// Another slice forgetting a pane's fitted time axis itself, where RenderSlice::_forget_proc_xlimits
// is the way.
#include "gui/render_slice.h"

void forget(tarkel::gui::RenderSlice& render, tarkel::gui::PaneId pane) { render._proc_xlimits_for.erase(pane); }
