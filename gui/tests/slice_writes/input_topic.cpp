// A slice other than the devices slice telling the others that the input changed.
#include "gui/devices_slice.h"

void announce(tarkel::gui::DevicesSlice& devices) { devices.input_changed.publish(); }
