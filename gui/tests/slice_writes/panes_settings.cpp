// Another slice storing a track's settings itself, where PanesSlice::_store_pane_cfg is the way.
#include "gui/panes_slice.h"

void store(tarkel::gui::PanesSlice& panes, tarkel::gui::PaneId pane) {
    panes._plugin_pane_cfg->replace(pane, "Tarkel Quad", "Delay and Sum", {});
}
