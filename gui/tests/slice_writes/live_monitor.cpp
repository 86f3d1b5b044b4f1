// Another slice moving the live monitor to another output itself, where
// PanesSlice::_set_monitor_device is the way: the panes hand their live monitor out const.
#include "audio/live_monitor.h"
#include "gui/panes_slice.h"

void move(tarkel::gui::PanesSlice& panes) { panes.live_monitor()->set_device(2); }
