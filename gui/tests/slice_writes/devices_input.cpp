// Another slice changing the selected input itself, where the Input list's choice
// (DevicesSlice::_on_input_device_changed) is the way.
#include "gui/devices_slice.h"

void select(tarkel::gui::DevicesSlice& devices) { devices._input.device_idx = 2; }
